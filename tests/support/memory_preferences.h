/*
 * Keeps preferences in a public map that a test can seed and inspect directly, while other code
 * goes through the Preferences interface.
 */
#pragma once

#include "preferences.h"

#include <initializer_list>
#include <map>
#include <string>
#include <utility>

namespace tavu::test {

// The app's preferences in memory, for code that reads and stores them.
class MemoryPreferences final : public Preferences {
  public:
    MemoryPreferences() = default;
    MemoryPreferences(std::initializer_list<std::pair<const std::string, std::string>> values)
        : values(values) {}
    std::optional<std::string> string(std::string_view key) const override {
        const auto found = values.find(key);
        // A missing key gives nullopt, distinct from a stored empty string.
        return found == values.end() ? std::nullopt : std::optional(found->second);
    }
    void set(std::string_view key, std::string_view value) override {
        values.insert_or_assign(std::string(key), std::string(value));
    }

    // The transparent std::less<> lets string() search by string_view without building a
    // std::string.
    std::map<std::string, std::string, std::less<>> values;
};

} // namespace tavu::test
