#pragma once

#include <string>
#include <string_view>

namespace tavu {

// True when `text` is well-formed UTF-8 (no overlong forms, no surrogates, at most U+10FFFF).
bool isValidUtf8(std::string_view text) noexcept;

// Removes Unicode white space and line breaks (the separators Zs, Zl, Zp, U+0009 to U+000D
// and U+0085) from both ends. Bytes that are not valid UTF-8 are never removed.
std::string_view trimWhitespace(std::string_view text) noexcept;

// `text` made fit to stand in one line of text of ours: every run of control characters and line
// breaks (C0, DEL, C1, U+2028, U+2029) becomes one space, white space is trimmed from both ends,
// a text longer than `maxCharacters` is cut to that many with the last one "…", bytes that are
// not UTF-8 become U+FFFD, and a text holding bidirectional controls (marks, embeddings,
// overrides, isolates) is isolated (U+2068 ... U+2069) so that they cannot turn the text
// around it. Plain text still: escaping for markup is the caller's.
std::string singleLine(std::string_view text, std::size_t maxCharacters);

// ASCII lower-casing; other bytes are kept.
std::string asciiLower(std::string_view text);

// `text` with every %XX escape (two hexadecimal digits) decoded; anything else is kept.
std::string percentDecoded(std::string_view text);

// A new random UUID (version 4) in its upper-case 36-character text form.
std::string newUuidText();

} // namespace tavu
