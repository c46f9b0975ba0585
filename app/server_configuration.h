#pragma once

#include "preferences.h"

#include <optional>
#include <string>
#include <string_view>

namespace tavu {

namespace preference {
inline constexpr std::string_view serverUrl = "tavu.serverURL";
inline constexpr std::string_view bundledServerUrl = "tavu.bundledServerURL";
inline constexpr std::string_view previousServerUrl = "tavu.previousServerURL";
} // namespace preference

// Storing `address` as the server withdraws the published widget session when it differs
// from the stored one.
bool updateWithdrawsSession(const Preferences& preferences, std::string_view address);

// What the package's server-config.json asks for, given its content (nullopt when there is
// no file) and the stored values: nothing, or the update to `address`, recording the address
// it replaces in `previous` when there is one.
struct BundledServerChange {
    std::string address;
    std::optional<std::string> previous;
    bool operator==(const BundledServerChange&) const = default;
};
std::optional<BundledServerChange> bundledServerChange(std::optional<std::string_view> fileContent,
                                                       const Preferences& preferences);

// The address to save from the settings dialog's text (trimmed, trailing slashes removed,
// normalised); nullopt when it is refused.
std::optional<std::string> enteredServerAddress(std::string_view entered);

// Why an entered address is refused, in the user's words, or "" when it is taken. The rules
// are those of enteredServerAddress; the reason names the first part that breaks them.
std::string serverAddressProblem(std::string_view entered);

} // namespace tavu
