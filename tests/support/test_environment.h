#pragma once

#include <filesystem>
#include <string>

namespace tavu::test {

// The private HOME of the running test; XDG_DATA_HOME, XDG_CONFIG_HOME, XDG_CACHE_HOME,
// XDG_STATE_HOME and XDG_RUNTIME_DIR lie inside it. Fresh for every test, removed after it.
std::filesystem::path home();

std::string readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, const std::string& content);

} // namespace tavu::test
