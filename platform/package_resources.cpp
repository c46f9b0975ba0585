/*
 * Both directories derive from the running executable, not the working directory: /proc/self/exe
 * pointing to /opt/x/bin/tavu gives the prefix /opt/x and the data directory /opt/x/share/tavu. An
 * unreadable link gives nullopt for both.
 */
#include "package_resources.h"

#include <system_error>

namespace tavu {
namespace {

std::optional<std::filesystem::path> prefix() {
    std::error_code error;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || !executable.has_parent_path())
        return std::nullopt;
    return executable.parent_path().parent_path();
}

} // namespace

std::optional<std::filesystem::path> packageDataDirectory() {
    auto root = prefix();
    if (!root)
        return std::nullopt;
    return *root / "share/tavu";
}

std::optional<std::filesystem::path> packageLibraryDirectory() {
    auto root = prefix();
    if (!root)
        return std::nullopt;
    return *root / "lib/tavu";
}

} // namespace tavu
