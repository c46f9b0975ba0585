#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace tavu {

// The app's own preferences: text values by key.
class Preferences {
  public:
    virtual ~Preferences() = default;
    virtual std::optional<std::string> string(std::string_view key) const = 0;
    virtual void set(std::string_view key, std::string_view value) = 0;
    // The value, or "" when the key is absent.
    std::string text(std::string_view key) const { return string(key).value_or(""); }
};

// Preferences kept in a key file ($XDG_CONFIG_HOME/tavu/preferences.ini by default), read at the
// start; each change re-reads the file, changes its one key and writes it atomically, so that
// two instances never undo each other's changes.
class KeyFilePreferences final : public Preferences {
  public:
    explicit KeyFilePreferences(std::filesystem::path file = defaultFile());

    std::optional<std::string> string(std::string_view key) const override;
    void set(std::string_view key, std::string_view value) override;

    static std::filesystem::path defaultFile();

  private:
    static std::map<std::string, std::string, std::less<>> load(const std::filesystem::path& file);

    std::filesystem::path file_;
    std::map<std::string, std::string, std::less<>> values_;
};

} // namespace tavu
