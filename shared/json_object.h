#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tavu {

// Deepest nesting of arrays and objects accepted in JSON text (the platform parser's limit).
inline constexpr std::size_t kMaxJsonDepth = 512;

// Whether `text` holds a NUL byte, which no JSON text does: the parser would end the text at
// the first one and take what came before.
inline bool holdsNul(std::string_view text) {
    return text.find('\0') != std::string_view::npos;
}

// The parsed value of `text` when it is JSON whose top level is an object. Anything else
// (not JSON, invalid UTF-8, a NUL byte anywhere, nesting deeper than kMaxJsonDepth, another top
// level) gives nullopt.
std::optional<nlohmann::json> parseJsonObject(std::string_view text);

// Compact JSON text of `value`; nullopt when it cannot be written (text that is not UTF-8).
std::optional<std::string> compactJson(const nlohmann::json& value);

// Typed lookups of one member of a JSON object: nullopt (or null) when `object` is not an
// object, the member is missing, or it has another type. An integer is a JSON integer that
// fits 64 signed bits (3.0 and "3" are not); a boolean is JSON true or false (0 and 1 are not).
namespace lookup {
// The text member itself, for callers that move large texts out instead of copying them.
std::string* text(nlohmann::json& object, std::string_view key);
std::optional<std::string> string(const nlohmann::json& object, std::string_view key);
std::optional<bool> boolean(const nlohmann::json& object, std::string_view key);
std::optional<std::int64_t> integer(const nlohmann::json& object, std::string_view key);
std::optional<double> number(const nlohmann::json& object, std::string_view key);
} // namespace lookup

} // namespace tavu
