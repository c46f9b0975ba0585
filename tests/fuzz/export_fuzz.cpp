// Properties of the export checks on any page input: Base64 is accepted only in its strict
// form and decodes to exactly three bytes per four characters less the padding; the file name
// is one path component, so the file never leaves its export folder.
//
// Input layout: byte 0 chooses the check (even: file name, odd: Base64), the rest is the text.
#include "file_export.h"
#include "fuzz_check.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace {

bool isBase64Character(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '/';
}

void checkBase64(std::string_view text) {
    const auto bytes = tavu::exportBytes(std::string(text));
    if (!bytes)
        return;
    FUZZ_REQUIRE(text.size() % 4 == 0);
    const std::size_t padding = text.ends_with("==") ? 2 : text.ends_with("=") ? 1 : 0;
    for (std::size_t i = 0; i < text.size() - padding; ++i)
        FUZZ_REQUIRE(isBase64Character(text[i]));
    FUZZ_REQUIRE(bytes->size() == text.size() / 4 * 3 - padding);
}

void checkFileName(std::string_view name) {
    const auto file = tavu::exportFileName(name);
    if (!file)
        return;
    FUZZ_REQUIRE(!file->empty() && *file != "." && *file != "..");
    FUZZ_REQUIRE(file->find('/') == std::string::npos && file->find('\0') == std::string::npos);
    const std::filesystem::path folder = "/tmp/3F2504E0-4F89-41D3-9A0C-0305E82C3301";
    const auto path = (folder / *file).lexically_normal();
    FUZZ_REQUIRE(path.parent_path() == folder);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    if (data[0] & 1)
        checkBase64(text);
    else
        checkFileName(text);
    return 0;
}
