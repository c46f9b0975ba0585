// Properties of the content scheme's path rules on any request path: the file served always
// lies strictly inside the content root (never the root itself, never outside it), and its
// path is already in standard form, so the file system sees no "." or ".." segment.
#include "fuzz_check.h"
#include "local_content.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace {

constexpr std::string_view kRoot = "/opt/tavu/share/tavu/www";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view path(reinterpret_cast<const char*>(data), size);
    const auto decoded = tavu::percentDecodedPath(path);
    if (!decoded)
        return 0;
    FUZZ_REQUIRE(decoded->find('\0') == std::string::npos);
    const auto file = tavu::resolveContentPath(*decoded, kRoot);
    if (!file)
        return 0;
    FUZZ_REQUIRE(file->size() > kRoot.size() + 1);
    FUZZ_REQUIRE(file->starts_with(kRoot) && (*file)[kRoot.size()] == '/');
    const std::filesystem::path served(*file);
    FUZZ_REQUIRE(served.lexically_normal() == served);
    FUZZ_REQUIRE(!served.lexically_relative(kRoot).empty());
    for (const auto& part : served.lexically_relative(kRoot))
        FUZZ_REQUIRE(part != ".." && part != ".");
    (void)tavu::contentTypeFor(*file);
    return 0;
}
