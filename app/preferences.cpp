/*
 * Keeps text preferences in a GSettings object, leaving the mapping of names and the conversion of
 * values to Settings.
 */
#include "preferences.h"

#include "settings.h"

namespace tavu {

SettingsPreferences::SettingsPreferences(GObjectPtr<GSettings> settings)
    : settings_(settings ? std::move(settings) : Settings::open()) {}

SettingsPreferences::~SettingsPreferences() {
    // GSettings writes asynchronously; this blocks until pending writes have been handed over, so
    // that a change made just before exit is not lost.
    g_settings_sync();
}

std::optional<std::string> SettingsPreferences::string(std::string_view key) const {
    return Settings::text(settings_.get(), key);
}

void SettingsPreferences::set(std::string_view key, std::string_view value) {
    if (!Settings::setText(settings_.get(), key, value))
        g_message("the preference %.*s cannot be set to \"%.*s\"", static_cast<int>(key.size()),
                  key.data(), static_cast<int>(value.size()), value.data());
}

bool SettingsPreferences::writable(std::string_view key) const {
    const char* name = Settings::keyOf(key);
    // A name that Settings does not know gives null and counts as not writable.
    return name && g_settings_is_writable(settings_.get(), name);
}

} // namespace tavu
