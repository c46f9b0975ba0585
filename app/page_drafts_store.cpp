/*
 * Holds the drafts in memory and mirrors them to a JSON file. A change is checked on a copy,
 * adopted, and turned into text that waits in one slot; the worker, or flush() on the calling
 * thread, empties that slot and writes the file. The slot is the only state passed between
 * threads, so the worker never reads the drafts themselves.
 */
#include "page_drafts_store.h"

#include "file_io.h"

#include <algorithm>
#include <system_error>

#include <glib.h>
#include <nlohmann/json.hpp>

namespace tavu {

bool isDraftName(std::string_view name) {
    return !name.empty() && name.size() <= 64 && std::ranges::all_of(name, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '-' || c == '_';
    });
}

std::string draftsText(const Drafts& drafts) {
    nlohmann::json forms = nlohmann::json::object();
    for (const auto& [form, fields] : drafts)
        forms[form] = fields;
    return nlohmann::json{{"version", 1}, {"forms", std::move(forms)}}.dump(
        -1, ' ', false, nlohmann::json::error_handler_t::replace);
}

Drafts parseDrafts(std::string_view text) {
    const auto file = nlohmann::json::parse(text, nullptr, false);
    // Broken text parses to a discarded value, which is no object; a missing version reads as
    // null, which is not 1. The object test must come first, because value() throws on other
    // types.
    if (!file.is_object() || file.value("version", nlohmann::json()) != 1)
        return {};
    const auto forms = file.find("forms");
    if (forms == file.end() || !forms->is_object())
        return {};
    Drafts drafts;
    for (const auto& [form, fields] : forms->items()) {
        if (!isDraftName(form) || !fields.is_object())
            return {};
        DraftFields kept;
        for (const auto& [name, value] : fields.items()) {
            if (!isDraftName(name) || !value.is_string())
                return {};
            kept.emplace(name, value.get<std::string>());
        }
        drafts.emplace(form, std::move(kept));
    }
    return drafts;
}

std::filesystem::path DraftStore::defaultFile() {
    return std::filesystem::path(g_get_user_data_dir()) / "tavu/drafts.json";
}

DraftStore::DraftStore(std::filesystem::path file) : file_(std::move(file)) {
    if (const auto text = readSmallFile(file_, kMaxBytes))
        drafts_ = parseDrafts(*text);
}

DraftStore::~DraftStore() = default;

bool DraftStore::set(const std::string& form, std::optional<DraftFields> fields) {
    if (!isDraftName(form))
        return false;
    // A form without fields counts as empty too, since all_of is true of no elements.
    if (fields &&
        std::ranges::all_of(*fields, [](const auto& field) { return field.second.empty(); }))
        fields.reset(); // nothing typed is nothing to keep
    // Changes go into a copy, so that a refusal further down leaves drafts_ untouched.
    Drafts next = drafts_;
    if (fields) {
        if (!std::ranges::all_of(*fields,
                                 [](const auto& field) { return isDraftName(field.first); }))
            return false;
        next[form] = std::move(*fields);
    } else if (next.erase(form) == 0) {
        // Nothing was kept for this form, so the file needs no new write.
        return true;
    }
    // The limit counts the JSON around the texts as well: form "a" with field "b" holding "hi"
    // takes 38 bytes, not 2.
    if (draftsText(next).size() > kMaxBytes)
        return false;
    drafts_ = std::move(next);
    queue();
    return true;
}

void DraftStore::clear() {
    if (drafts_.empty())
        return;
    drafts_.clear();
    queue();
}

void DraftStore::queue() {
    bool queued = false;
    {
        const std::lock_guard lock(mutex_);
        queued = waiting_.has_value();
        waiting_ = drafts_.empty() ? std::string() : draftsText(drafts_);
    }
    // A write already queued takes this state instead of the one it was queued for.
    if (!queued)
        worker_.post([this] { writeLatest(); });
}

void DraftStore::flush() {
    writeLatest();
}

// On the worker, or on the main thread at a signal to end.
void DraftStore::writeLatest() {
    // Taken before the text is fetched: flush() thus waits for a write under way, and whoever
    // comes second finds the newer text or none.
    const std::lock_guard writing(writing_);
    std::string text;
    {
        const std::lock_guard lock(mutex_);
        if (!waiting_)
            return;
        text = std::move(*waiting_);
        // A moved-from optional still has a value, so without the reset queue() would think a
        // write is queued and post no more.
        waiting_.reset();
    }
    // Empty text can only mean no drafts, as draftsText gives at least the version and an empty
    // forms object.
    if (text.empty()) {
        std::error_code error;
        std::filesystem::remove(file_, error);
        return;
    }
    if (!makeDirectories(file_.parent_path(), 0700) ||
        !writeFileAtomically(file_, text, {.mode = 0600}))
        g_warning("cannot keep the unsaved input in %s", file_.c_str());
}

} // namespace tavu
