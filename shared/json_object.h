#pragma once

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

} // namespace tavu
