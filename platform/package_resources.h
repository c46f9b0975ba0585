#pragma once

#include <filesystem>
#include <optional>

namespace tavu {

// <prefix>/share/tavu, where <prefix>/bin holds the running program: the same layout in the
// build tree and after `cmake --install` to any prefix. nullopt when it cannot be found.
std::optional<std::filesystem::path> packageDataDirectory();

// <prefix>/lib/tavu: private binaries of the package (the web process extension).
std::optional<std::filesystem::path> packageLibraryDirectory();

} // namespace tavu
