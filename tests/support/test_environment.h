#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <string_view>

namespace tavu::test {

// The private HOME of the running test; XDG_DATA_HOME, XDG_CONFIG_HOME, XDG_CACHE_HOME,
// XDG_STATE_HOME, XDG_RUNTIME_DIR and TMPDIR lie inside it. One for the whole test program,
// made before any GLib call, emptied after every test and removed at the end.
std::filesystem::path home();

std::string readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, const std::string& content);

// What the shell command `command` printed on its standard output.
std::string output(const std::string& command);

// The lines of `text` as a multiset, for outputs whose order the system does not promise.
std::multiset<std::string> lines(std::string_view text);

} // namespace tavu::test
