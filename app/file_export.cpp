/*
 * Checks and decodes Base64 and reduces export names to one path component. decodeBase64InPlace()
 * does the decoding; the other decoders wrap it, exportBytes() putting the size limit in front and
 * the string forms cutting the string to the decoded length. Bad characters are not reported where
 * they occur but collected in one flag, tested after the last group.
 */
#include "file_export.h"

#include <array>

#include <cstdint>

namespace tavu {
namespace {

// Bit 7 lies above every 6-bit value (0 to 63), so it survives the OR of many values if one of
// them was invalid.
constexpr std::uint8_t kInvalid = 0x80;

// The 6-bit value of each Base64 character; kInvalid for every other byte.
constexpr std::array<std::uint8_t, 256> kValues = [] {
    std::array<std::uint8_t, 256> table{};
    table.fill(kInvalid);
    constexpr std::string_view alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // A character's place is its value: "A" is 0, "a" 26, "0" 52. "=" keeps kInvalid, so padding
    // in the middle of a text is refused.
    for (std::size_t i = 0; i < alphabet.size(); ++i)
        table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::uint8_t>(i);
    return table;
}();

} // namespace

std::optional<std::size_t> decodeBase64InPlace(std::span<char> text) {
    if (text.size() % 4 != 0)
        return std::nullopt;
    std::size_t padding = 0;
    // A text that is not empty has at least 4 characters here, so size() - 2 is in range.
    if (!text.empty() && text.back() == '=')
        padding = text[text.size() - 2] == '=' ? 2 : 1;
    // One pass that checks and decodes into the text's own buffer: every group of four
    // characters is read before its three bytes are written at or before it, so no second
    // buffer is needed (a fresh one would cost a page fault per 4 KiB).
    const std::size_t length = text.size() / 4 * 3 - padding;
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    auto* out = reinterpret_cast<unsigned char*>(text.data());
    // A padded last group stays out of the loop, where its "=" would count as invalid.
    const std::size_t whole = padding ? text.size() - 4 : text.size();
    std::uint8_t invalid = 0;
    for (std::size_t i = 0; i < whole; i += 4, out += 3) {
        const std::uint8_t a = kValues[in[i]], b = kValues[in[i + 1]], c = kValues[in[i + 2]],
                           d = kValues[in[i + 3]];
        invalid |= a | b | c | d;
        const std::uint32_t group =
            std::uint32_t(a) << 18 | std::uint32_t(b) << 12 | std::uint32_t(c) << 6 | d;
        out[0] = static_cast<unsigned char>(group >> 16);
        out[1] = static_cast<unsigned char>(group >> 8);
        out[2] = static_cast<unsigned char>(group);
    }
    if (padding) {
        const unsigned char* last = in + whole;
        const std::uint8_t a = kValues[last[0]], b = kValues[last[1]];
        // "TWE=" has three characters to check and gives two bytes, "Ma"; "TQ==" has two and gives
        // "M", with 0 standing in for the third.
        const std::uint8_t c = padding == 1 ? kValues[last[2]] : 0;
        invalid |= a | b | c;
        const std::uint32_t group =
            std::uint32_t(a) << 18 | std::uint32_t(b) << 12 | std::uint32_t(c) << 6;
        out[0] = static_cast<unsigned char>(group >> 16);
        if (padding == 1)
            out[1] = static_cast<unsigned char>(group >> 8);
    }
    // By now the buffer is overwritten, so after nullopt the caller no longer has its original
    // text.
    if (invalid & kInvalid)
        return std::nullopt;
    return length;
}

std::optional<std::string> decodeBase64(std::string text) {
    const auto length = decodeBase64InPlace(text);
    if (!length)
        return std::nullopt;
    text.resize(*length);
    return text;
}

std::optional<std::string_view> exportBytes(std::span<char> base64) {
    if (base64.size() > kLongestExportBase64)
        return std::nullopt;
    const auto length = decodeBase64InPlace(base64);
    if (!length)
        return std::nullopt;
    return std::string_view(base64.data(), *length);
}

std::optional<std::string> exportBytes(std::string base64) {
    const auto bytes = exportBytes(std::span(base64));
    if (!bytes)
        return std::nullopt;
    // The decoded bytes already start at the string's first character; only the tail has to go.
    base64.resize(bytes->size());
    return base64;
}

std::optional<std::string> exportFileName(std::string_view name) {
    while (!name.empty() && name.back() == '/')
        name.remove_suffix(1);
    // Without a slash rfind() gives npos, and npos + 1 wraps to 0, so the whole name is taken.
    // "a/b.pdf/" gives "b.pdf".
    const std::string_view last = name.substr(name.rfind('/') + 1);
    if (last.empty() || last == "." || last == ".." || last.find('\0') != std::string_view::npos)
        return std::nullopt;
    return std::string(last);
}

} // namespace tavu
