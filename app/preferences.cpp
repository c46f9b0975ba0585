#include "preferences.h"

#include "file_io.h"
#include "gobject_ptr.h"

#include <chrono>

#include <glib.h>

namespace tavu {
namespace {

constexpr char kGroup[] = "Preferences";
constexpr std::size_t kLargestFile = std::size_t{1} << 20;

using KeyFilePtr = UniquePtr<GKeyFile, g_key_file_unref>;
using StringsPtr = UniquePtr<char*, g_strfreev>;

} // namespace

std::filesystem::path KeyFilePreferences::defaultFile() {
    return std::filesystem::path(g_get_user_config_dir()) / "tavu/preferences.ini";
}

KeyFilePreferences::KeyFilePreferences(std::filesystem::path file)
    : file_(std::move(file)), values_(load(file_)) {}

KeyFilePreferences::~KeyFilePreferences() = default;

KeyFilePreferences::Values KeyFilePreferences::load(const std::filesystem::path& file) {
    Values values;
    const auto content = readSmallFile(file, kLargestFile);
    if (!content)
        return values;
    const KeyFilePtr keys(g_key_file_new());
    if (!g_key_file_load_from_data(keys.get(), content->data(), content->size(), G_KEY_FILE_NONE,
                                   nullptr))
        return values;
    const StringsPtr names(g_key_file_get_keys(keys.get(), kGroup, nullptr, nullptr));
    for (char** name = names.get(); name && *name; ++name) {
        const GCharPtr value(g_key_file_get_string(keys.get(), kGroup, *name, nullptr));
        if (value)
            values.emplace(*name, value.get());
    }
    return values;
}

std::optional<std::string> KeyFilePreferences::string(std::string_view key) const {
    const std::lock_guard lock(mutex_);
    const auto found = values_.find(key);
    if (found == values_.end())
        return std::nullopt;
    return found->second;
}

void KeyFilePreferences::set(std::string_view key, std::string_view value) {
    bool queued = false;
    {
        const std::lock_guard lock(mutex_);
        values_.insert_or_assign(std::string(key), std::string(value));
        queued = !changed_.empty();
        changed_.insert_or_assign(std::string(key), std::string(value));
    }
    // A write already queued takes this change with the others.
    if (!queued)
        writer_.post([this] { writeChanges(); });
}

// On the writer's thread.
void KeyFilePreferences::writeChanges() {
    Values changed;
    Values known;
    {
        const std::lock_guard lock(mutex_);
        changed.swap(changed_);
        known = values_;
    }
    if (changed.empty())
        return;
    // Another instance may have changed other keys since: only the keys changed here are ours
    // to change, and no other instance writes between this read and this write (the lock file
    // lies beside, as the file itself is replaced). An unreadable file is replaced with what
    // this instance knows.
    if (!makeDirectories(file_.parent_path(), 0700)) {
        g_warning("the preferences could not be written to %s", file_.c_str());
        return;
    }
    const FileLock others(file_.parent_path() / ("." + file_.filename().string() + ".lock"),
                          std::chrono::seconds(2));
    Values values = load(file_);
    if (values.empty())
        values = std::move(known);
    for (auto& [name, text] : changed)
        values.insert_or_assign(name, std::move(text));
    const KeyFilePtr keys(g_key_file_new());
    for (const auto& [name, text] : values)
        g_key_file_set_string(keys.get(), kGroup, name.c_str(), text.c_str());
    gsize length = 0;
    const GCharPtr data(g_key_file_to_data(keys.get(), &length, nullptr));
    // A failed write keeps the values for this run; the file keeps the previous state.
    if (!writeFileAtomically(file_, std::string_view(data.get(), length), {.mode = 0600}))
        g_warning("the preferences could not be written to %s", file_.c_str());
}

} // namespace tavu
