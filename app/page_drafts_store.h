#pragma once

#include "background_queue.h"

#include <cstddef>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace tavu {

// A form's unsaved input as the page hands it: field name → text.
using DraftFields = std::map<std::string, std::string>;
// Every form's, by the form's id.
using Drafts = std::map<std::string, DraftFields>;

// A form's or a field's name as the page may give it: 1 to 64 of A–Z, a–z, 0–9, "-" and "_".
bool isDraftName(std::string_view name);

// The file's text, {"version": 1, "forms": {form: {field: text}}}, and back. A file that is not
// that (torn, foreign, a name or a text of another kind) holds no drafts.
std::string draftsText(const Drafts& drafts);
Drafts parseDrafts(std::string_view text);

// The unsaved input of the page's forms, kept on disk as it is typed, so that it outlives the
// page's engine, the app and the machine: each change is written on a worker (atomically and
// durably, private to the user), only the latest when changes queue up; no drafts, no file.
class DraftStore {
  public:
    // All forms' input together, at most (the file and what the page may hand).
    static constexpr std::size_t kMaxBytes = std::size_t{256} * 1024;

    // $XDG_DATA_HOME/tavu/drafts.json, beside the page's own data.
    static std::filesystem::path defaultFile();

    // Reads what a previous run left.
    explicit DraftStore(std::filesystem::path file);
    // Writes what still waits.
    ~DraftStore();
    DraftStore(const DraftStore&) = delete;
    DraftStore& operator=(const DraftStore&) = delete;

    const Drafts& drafts() const { return drafts_; }
    bool empty() const { return drafts_.empty(); }

    // Keeps `fields` as `form`'s input; none (or only empty texts) removes it. False, keeping
    // what was, when the name is none the page may give or the drafts would pass kMaxBytes.
    bool set(const std::string& form, std::optional<DraftFields> fields);
    void clear();

    // Writes what waits now, on the calling thread: before the app ends at a signal.
    void flush();

  private:
    void queue();
    void writeLatest();

    std::filesystem::path file_;
    Drafts drafts_;
    std::mutex writing_; // one write at a time, so that an older state never follows a newer
    std::mutex mutex_;
    std::optional<std::string> waiting_; // guarded by mutex_: the text to write ("" removes)
    BackgroundQueue worker_;             // last: it goes first, writing what still waits
};

} // namespace tavu
