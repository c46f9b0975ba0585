/*
 * Handles UTF-8 text by hand, independent of the locale: validation, trimming, one-line display
 * text, ASCII lower-casing, percent-decoding and new UUIDs. Validation, trimming and the one-line
 * form share a single strict decoder, which takes one sequence off the front of a view; they
 * differ in what they do when it fails. Validation refuses the text, trimming stops there, and the
 * one-line form puts a replacement character in.
 */
#include "text.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <optional>
#include <vector>

#include <uuid/uuid.h>

namespace tavu {
namespace {

struct Decoded {
    char32_t codePoint;
    std::size_t length;
};

// Decodes the UTF-8 sequence at the start of `text`; nullopt when it is not well-formed.
std::optional<Decoded> decodeFirst(std::string_view text) noexcept {
    if (text.empty())
        return std::nullopt;
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    const std::uint8_t lead = byte(0);
    if (lead < 0x80)
        return Decoded{lead, 1};
    std::size_t length;
    char32_t value;
    char32_t minimum;
    if ((lead & 0xE0) == 0xC0) {
        // `minimum` is the smallest code point that needs this length; the check after the loop
        // uses it to refuse overlong forms.
        length = 2, value = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, value = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, value = lead & 0x07, minimum = 0x10000;
    } else {
        return std::nullopt;
    }
    if (text.size() < length)
        return std::nullopt;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80)
            return std::nullopt;
        // Each continuation byte adds six bits: C3 A9 gives 0x03 << 6 | 0x29 = 0xE9.
        value = (value << 6) | (byte(i) & 0x3F);
    }
    // Refuses overlong forms (C0 80 would decode to 0), values past the Unicode range and UTF-16
    // surrogates.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return std::nullopt;
    return Decoded{value, length};
}

bool isWhitespaceOrNewline(char32_t c) noexcept {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

// The line and paragraph separators are included because they too would break a single line.
bool isControl(char32_t c) noexcept {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029;
}

bool isBidiControl(char32_t c) noexcept {
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069);
}

// The reverse of decodeFirst, without its checks: `c` must be a valid code point. U+2026 becomes
// E2 80 A6.
void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

int hexValue(char c) noexcept {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

bool isValidUtf8(std::string_view text) noexcept {
    while (!text.empty()) {
        // Fast path over ASCII.
        if (static_cast<std::uint8_t>(text.front()) < 0x80) {
            text.remove_prefix(1);
            continue;
        }
        const auto decoded = decodeFirst(text);
        if (!decoded)
            return false;
        text.remove_prefix(decoded->length);
    }
    return true;
}

std::string_view trimWhitespace(std::string_view text) noexcept {
    while (const auto first = decodeFirst(text)) {
        if (!isWhitespaceOrNewline(first->codePoint))
            break;
        text.remove_prefix(first->length);
    }
    // From the end: try the 1- to 4-byte sequences that could end the text.
    for (bool trimmed = true; trimmed && !text.empty();) {
        trimmed = false;
        for (std::size_t length = 1; length <= std::min<std::size_t>(4, text.size()); ++length) {
            const auto last = decodeFirst(text.substr(text.size() - length));
            // The sequence must fill the whole tail; otherwise an ASCII letter before a stray
            // continuation byte would pass for the last character. If no length fits, the end is
            // malformed and trimming stops.
            if (last && last->length == length) {
                if (isWhitespaceOrNewline(last->codePoint)) {
                    text.remove_suffix(length);
                    trimmed = true;
                }
                break;
            }
        }
    }
    return text;
}

std::string singleLine(std::string_view text, std::size_t maxCharacters) {
    std::vector<char32_t> characters;
    bool bidi = false;
    while (!text.empty()) {
        const auto decoded = decodeFirst(text);
        const char32_t c = decoded ? decoded->codePoint : U'\uFFFD';
        // A malformed byte is skipped alone, so the loop always advances and picks up again at the
        // next good sequence.
        text.remove_prefix(decoded ? decoded->length : 1);
        if (isControl(c)) {
            // A run of controls becomes one space, and none is added after an existing space:
            // "a\r\n\tb" gives "a b".
            if (characters.empty() || characters.back() != U' ')
                characters.push_back(U' ');
            continue;
        }
        bidi = bidi || isBidiControl(c);
        characters.push_back(c);
    }
    const auto first =
        std::find_if_not(characters.begin(), characters.end(), isWhitespaceOrNewline);
    // The backward search stops at `first`, so text of white space alone gives an empty range.
    const auto last = std::find_if_not(characters.rbegin(), std::make_reverse_iterator(first),
                                       isWhitespaceOrNewline)
                          .base();
    std::vector<char32_t> kept(first, last);
    if (kept.size() > maxCharacters) {
        // The limit counts code points and includes the ellipsis: "abcdef" with 4 gives "abc…". A
        // limit of 0 leaves nothing to replace.
        kept.resize(maxCharacters);
        if (!kept.empty())
            kept.back() = U'\u2026';
    }
    std::string line;
    // Text with direction controls is wrapped in an isolate, U+2068 to U+2069, to keep them from
    // reordering what surrounds it. The two marks come on top of maxCharacters.
    bidi = bidi && !kept.empty();
    if (bidi)
        appendUtf8(line, U'\u2068');
    for (const char32_t c : kept)
        appendUtf8(line, c);
    if (bidi)
        appendUtf8(line, U'\u2069');
    return line;
}

std::string asciiLower(std::string_view text) {
    std::string lowered(text);
    // Bytes outside A to Z stay as they are, so multi-byte UTF-8 sequences survive.
    std::ranges::transform(lowered, lowered.begin(), [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    });
    return lowered;
}

std::string percentDecoded(std::string_view text) {
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // An escape needs two hex digits within the text: "%41" gives "A", while "%4" and "%zz"
        // are copied as they stand. Output is not scanned again, so "%2541" gives "%41". The
        // result need not be valid UTF-8.
        const int high = text[i] == '%' && i + 2 < text.size() ? hexValue(text[i + 1]) : -1;
        const int low = high >= 0 ? hexValue(text[i + 2]) : -1;
        if (low >= 0) {
            decoded += static_cast<char>(high << 4 | low);
            i += 2;
        } else {
            decoded += text[i];
        }
    }
    return decoded;
}

std::string newUuidText() {
    uuid_t uuid;
    uuid_generate_random(uuid);
    // 36 characters and the terminating null.
    char text[37];
    uuid_unparse_upper(uuid, text);
    return text;
}

} // namespace tavu
