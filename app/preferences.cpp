#include "preferences.h"

#include "file_io.h"
#include "gobject_ptr.h"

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

KeyFilePreferences::KeyFilePreferences(std::filesystem::path file) : file_(std::move(file)) {
    values_ = load(file_);
}

std::map<std::string, std::string, std::less<>>
KeyFilePreferences::load(const std::filesystem::path& file) {
    std::map<std::string, std::string, std::less<>> values;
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
    const auto found = values_.find(key);
    if (found == values_.end())
        return std::nullopt;
    return found->second;
}

void KeyFilePreferences::set(std::string_view key, std::string_view value) {
    // Another instance may have changed other keys since: only this key is ours to change.
    // (An unreadable file keeps what this instance knows.)
    if (auto current = load(file_); !current.empty())
        values_ = std::move(current);
    values_.insert_or_assign(std::string(key), std::string(value));
    const KeyFilePtr keys(g_key_file_new());
    for (const auto& [name, text] : values_)
        g_key_file_set_string(keys.get(), kGroup, name.c_str(), text.c_str());
    gsize length = 0;
    const GCharPtr data(g_key_file_to_data(keys.get(), &length, nullptr));
    // A failed write keeps the value for this run; the file keeps the previous state.
    if (!makeDirectories(file_.parent_path(), 0700) ||
        !writeFileAtomically(file_, std::string_view(data.get(), length), {.mode = 0600}))
        g_warning("the preferences could not be written to %s", file_.c_str());
}

} // namespace tavu
