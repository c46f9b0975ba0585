#include "server_configuration.h"

#include "json_object.h"
#include "text.h"
#include "widget_data.h"

namespace tavu {

bool updateWithdrawsSession(const Preferences& preferences, std::string_view address) {
    return preferences.text(preference::serverUrl) != address;
}

std::optional<BundledServerChange> bundledServerChange(std::optional<std::string_view> fileContent,
                                                       const Preferences& preferences) {
    if (!fileContent)
        return std::nullopt;
    const auto object = parseJsonObject(*fileContent);
    if (!object)
        return std::nullopt;
    const auto entry = lookup::string(*object, "serverUrl");
    if (!entry)
        return std::nullopt;
    auto address = WidgetData::normalizedServer(*entry);
    if (!address || !address->starts_with("https://"))
        return std::nullopt;
    const auto applied = preferences.string(preference::bundledServerUrl);
    if (applied && *applied == *address)
        return std::nullopt;
    BundledServerChange change{*address, std::nullopt};
    const std::string stored = preferences.text(preference::serverUrl);
    if (!stored.empty() && stored != *address)
        change.previous = stored;
    return change;
}

std::optional<std::string> enteredServerAddress(std::string_view entered) {
    std::string_view text = trimWhitespace(entered);
    while (!text.empty() && text.back() == '/')
        text.remove_suffix(1);
    return WidgetData::normalizedServer(text);
}

} // namespace tavu
