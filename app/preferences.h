#pragma once

#include "background_queue.h"

#include <filesystem>
#include <map>
#include <mutex>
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
// start. Changes are written off the main thread: the writer re-reads the file, changes only the
// keys changed here and replaces it atomically and durably, so that two instances never undo each
// other's changes. Changes made while a write is under way go in the next one (twenty zoom steps
// are a write or two, not twenty), and every change is on disk once the object has gone.
class KeyFilePreferences final : public Preferences {
  public:
    explicit KeyFilePreferences(std::filesystem::path file = defaultFile());
    ~KeyFilePreferences() override;
    KeyFilePreferences(const KeyFilePreferences&) = delete;
    KeyFilePreferences& operator=(const KeyFilePreferences&) = delete;

    std::optional<std::string> string(std::string_view key) const override;
    void set(std::string_view key, std::string_view value) override;

    static std::filesystem::path defaultFile();

  private:
    using Values = std::map<std::string, std::string, std::less<>>;
    static Values load(const std::filesystem::path& file);
    void writeChanges();

    const std::filesystem::path file_;
    mutable std::mutex mutex_;
    Values values_;          // guarded by mutex_
    Values changed_;         // guarded by mutex_: set here, not yet taken by a write
    BackgroundQueue writer_; // last: it goes first, writing what is still changed
};

} // namespace tavu
