#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tavu {

// Deepest nesting of arrays and objects accepted in JSON text (the platform parser's limit).
inline constexpr std::size_t kMaxJsonDepth = 512;

// The parsed value of `text` when it is JSON whose top level is an object. Anything else
// (not JSON, invalid UTF-8, nesting deeper than kMaxJsonDepth, another top level) gives nullopt.
std::optional<nlohmann::json> parseJsonObject(std::string_view text);

// Compact JSON text of `value`; nullopt when it cannot be written (text that is not UTF-8).
std::optional<std::string> compactJson(const nlohmann::json& value);

// Typed lookups of one member of a JSON object: nullopt (or null) when `object` is not an
// object, the member is missing, or it has another type. An integer is a JSON integer that
// fits 64 signed bits (3.0 and "3" are not); a boolean is JSON true or false (0 and 1 are not);
// an array of objects is absent as a whole when any element is not an object.
namespace lookup {
// The text member itself, for callers that move large texts out instead of copying them.
std::string* text(nlohmann::json& object, std::string_view key);
std::optional<std::string> string(const nlohmann::json& object, std::string_view key);
std::optional<bool> boolean(const nlohmann::json& object, std::string_view key);
std::optional<std::int64_t> integer(const nlohmann::json& object, std::string_view key);
std::optional<double> number(const nlohmann::json& object, std::string_view key);
} // namespace lookup

} // namespace tavu
