#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tavu {

// The longest Base64 text an export accepts (70 MiB of text).
inline constexpr std::size_t kLongestExportBase64 = 73'400'320;
// The most bytes such a text stands for; a longer Base64 text stands for more.
inline constexpr std::size_t kLongestExportBytes = kLongestExportBase64 / 4 * 3;

// Strict Base64 (RFC 4648 alphabet): a length that is a multiple of 4, "=" only as the last one
// or two characters, nothing else (no white space or line breaks). nullopt when not valid.
// Decodes in the text's own buffer: pass a text you no longer need with std::move.
std::optional<std::string> decodeBase64(std::string text);
// The same in a buffer of the caller's: the decoded length, the bytes at its start.
std::optional<std::size_t> decodeBase64InPlace(std::span<char> text);

// The bytes of an export: nullopt (kExportTooLarge) for a text over the limit, which is not
// decoded at all, or one that is not strict Base64. The second form decodes in `base64`'s own
// buffer and gives the bytes there.
std::optional<std::string> exportBytes(std::string base64);
std::optional<std::string_view> exportBytes(std::span<char> base64);

// The file name an export uses: the last path component of `name` (trailing slashes ignored);
// nullopt when that is empty, "." or "..", or holds a NUL byte (no file name can).
std::optional<std::string> exportFileName(std::string_view name);

// What the page is told for each export failure.
inline constexpr char kExportTooLarge[] = "文件过大或无法读取";
inline constexpr char kExportFailed[] = "无法导出文件，请重试";

} // namespace tavu
