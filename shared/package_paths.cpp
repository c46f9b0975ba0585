/*
 * Derives the package's folders from the location of the running executable, as the /proc/self/exe
 * link gives it. The other functions append to that prefix and pass on its nullopt; none checks
 * that the resulting path exists.
 */
#include "package_paths.h"

#include <system_error>

namespace tavu {

std::optional<std::filesystem::path> installPrefix() {
    std::error_code error;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || !executable.has_parent_path())
        return std::nullopt;
    auto folder = executable.parent_path();
    // Private programs lie one level deeper: /usr/lib/tavu/x and /usr/bin/x both give /usr.
    if (folder.filename() == "tavu" && folder.parent_path().filename() == "lib")
        return folder.parent_path().parent_path();
    return folder.parent_path();
}

std::optional<std::filesystem::path> packageDataDirectory() {
    auto prefix = installPrefix();
    if (!prefix)
        return std::nullopt;
    return *prefix / "share/tavu";
}

std::optional<std::filesystem::path> packageLibraryDirectory() {
    auto prefix = installPrefix();
    if (!prefix)
        return std::nullopt;
    return *prefix / "lib/tavu";
}

std::optional<std::filesystem::path> packageProgram(std::string_view name) {
    auto prefix = installPrefix();
    if (!prefix)
        return std::nullopt;
    return *prefix / "bin" / name;
}

} // namespace tavu
