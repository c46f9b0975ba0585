#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace tavu {

// Where the package lies: <prefix> is the folder above the running program's folder, which is
// <prefix>/bin for the programs and <prefix>/lib/tavu for the private ones, in the build tree
// and after `cmake --install` to any prefix alike. nullopt when it cannot be found.
std::optional<std::filesystem::path> installPrefix();

// <prefix>/share/tavu: the package's data (the web application).
std::optional<std::filesystem::path> packageDataDirectory();

// <prefix>/lib/tavu: private programs and modules (the widget host, the web process extension).
std::optional<std::filesystem::path> packageLibraryDirectory();

// <prefix>/bin/<name>: a program of the package.
std::optional<std::filesystem::path> packageProgram(std::string_view name);

} // namespace tavu
