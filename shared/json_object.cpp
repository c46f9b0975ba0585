/*
 * Parses JSON text into an object, writes values back as compact text and reads single members by
 * type. Bad input gives an empty result instead of an exception. Text passes a NUL and depth check
 * before it reaches the parser, so a parsed object can later be written out with bounded
 * recursion. The lookups test a member's type themselves before they read it.
 */
#include "json_object.h"

#include <limits>

namespace tavu {
namespace {

// Nesting depth of JSON text, counted outside strings; stops early past `limit`.
std::size_t nestingDepth(std::string_view text, std::size_t limit) {
    // For `[{"a":"]"}]` depth goes 1, 2, ignores the bracket inside the string, then falls back to
    // 0; deepest stays 2.
    std::size_t depth = 0;
    std::size_t deepest = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            // The escaped character is skipped, so `\"` does not end the string.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
            if (deepest > limit)
                return deepest;
        } else if ((c == ']' || c == '}') && depth > 0) {
            // depth is unsigned: the test above keeps a stray closing bracket from wrapping it.
            // Rejecting such text is left to the parser.
            --depth;
        }
    }
    return deepest;
}

} // namespace

std::optional<nlohmann::json> parseJsonObject(std::string_view text) {
    // The parser itself is iterative, but writing a value out again recurses: bound the depth.
    if (holdsNul(text) || nestingDepth(text, kMaxJsonDepth) > kMaxJsonDepth)
        return std::nullopt;
    nlohmann::json value = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    // A failed parse yields a discarded value, which is no object either, so this one test covers
    // syntax errors too.
    if (!value.is_object())
        return std::nullopt;
    return value;
}

std::optional<std::string> compactJson(const nlohmann::json& value) {
    try {
        return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

namespace lookup {
namespace {

const nlohmann::json* find(const nlohmann::json& object, std::string_view key) {
    if (!object.is_object())
        return nullptr;
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

} // namespace

// The pointer leads into `object` and is good only while that member stays in place.
std::string* text(nlohmann::json& object, std::string_view key) {
    if (!object.is_object())
        return nullptr;
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get_ptr<std::string*>() : nullptr;
}

std::optional<std::string> string(const nlohmann::json& object, std::string_view key) {
    const auto* value = find(object, key);
    if (!value || !value->is_string())
        return std::nullopt;
    return value->get<std::string>();
}

std::optional<bool> boolean(const nlohmann::json& object, std::string_view key) {
    const auto* value = find(object, key);
    if (!value || !value->is_boolean())
        return std::nullopt;
    return value->get<bool>();
}

std::optional<std::int64_t> integer(const nlohmann::json& object, std::string_view key) {
    const auto* value = find(object, key);
    if (!value)
        return std::nullopt;
    // is_number_integer() is true for unsigned values too, so these come first:
    // 9223372036854775808 would otherwise turn negative instead of giving nullopt.
    if (value->is_number_unsigned()) {
        const auto unsignedValue = value->get<std::uint64_t>();
        if (unsignedValue > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        return static_cast<std::int64_t>(unsignedValue);
    }
    if (value->is_number_integer())
        return value->get<std::int64_t>();
    return std::nullopt;
}

std::optional<double> number(const nlohmann::json& object, std::string_view key) {
    const auto* value = find(object, key);
    if (!value || !value->is_number())
        return std::nullopt;
    return value->get<double>();
}

} // namespace lookup

} // namespace tavu
