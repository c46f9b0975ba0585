#pragma once

#include "gobject_ptr.h"

#include <optional>
#include <string>
#include <string_view>

#include <gio/gio.h>

namespace tavu {

// The app's own preferences: text values by the names the code uses ("tavu.serverURL").
class Preferences {
  public:
    virtual ~Preferences() = default;
    virtual std::optional<std::string> string(std::string_view key) const = 0;
    virtual void set(std::string_view key, std::string_view value) = 0;
    // False when `key` cannot be changed (an administrator has locked it).
    virtual bool writable(std::string_view /*key*/) const { return true; }
    // The value, or "" when the key is absent.
    std::string text(std::string_view key) const { return string(key).value_or(""); }
};

// The preferences as keys of the programs' settings (Settings: GSettings, shared with the
// widgets). A value the key cannot take (out of its range, locked by the administrator) is not
// stored and logged; what is stored is on its way to the disk when the object goes.
class SettingsPreferences final : public Preferences {
  public:
    // `settings`: by default the programs' settings on the desktop's backend.
    explicit SettingsPreferences(GObjectPtr<GSettings> settings = {});
    ~SettingsPreferences() override;
    SettingsPreferences(const SettingsPreferences&) = delete;
    SettingsPreferences& operator=(const SettingsPreferences&) = delete;

    std::optional<std::string> string(std::string_view key) const override;
    void set(std::string_view key, std::string_view value) override;
    bool writable(std::string_view key) const override;

    GSettings* settings() const { return settings_.get(); }

  private:
    GObjectPtr<GSettings> settings_;
};

} // namespace tavu
