#pragma once

#include <string>
#include <string_view>

namespace tavu {

// True when `text` is well-formed UTF-8 (no overlong forms, no surrogates, at most U+10FFFF).
bool isValidUtf8(std::string_view text) noexcept;

// Removes Unicode white space and line breaks (the separators Zs, Zl, Zp, U+0009 to U+000D
// and U+0085) from both ends. Bytes that are not valid UTF-8 are never removed.
std::string_view trimWhitespace(std::string_view text) noexcept;

// ASCII lower-casing; other bytes are kept.
std::string asciiLower(std::string_view text);

// `text` with every %XX escape (two hexadecimal digits) decoded; anything else is kept.
std::string percentDecoded(std::string_view text);

// A new random UUID (version 4) in its upper-case 36-character text form.
std::string newUuidText();

} // namespace tavu
