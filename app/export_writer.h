#pragma once

#include "background_queue.h"
#include "unique_handle.h"

#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace tavu {

// An export's content: its Base64 text, or the bytes the text stands for, already decoded,
// in a file (a memory file the web process made); or, for a download of the app's own content,
// the file to copy as it is.
struct ExportText {
    std::string base64{};
    UniqueFd bytes{};
    std::filesystem::path source{};
};

// Writes exports off the main thread, one at a time in the order given, with the checks of an
// export in their order: the text's size and Base64 (kExportTooLarge; for decoded bytes, their
// count), the file name, a fresh private folder and an atomic write (kExportFailed). A source
// file that cannot be read or is larger than an export can be is kExportFailed. Each outcome,
// the written file or the message for the user, reaches `done` on the main loop, in the same order;
// a burst of them is handed over a few milliseconds' worth at a time, so the window keeps
// answering in between.
class ExportWriter {
  public:
    using Outcome = std::variant<std::filesystem::path, const char*>;

    explicit ExportWriter(std::function<void(Outcome)> done);
    // Waits for the export being written; those not started are dropped. A file written for an
    // owner that is gone is removed again.
    ~ExportWriter();
    ExportWriter(const ExportWriter&) = delete;
    ExportWriter& operator=(const ExportWriter&) = delete;

    void write(std::string name, ExportText text);

    // A fresh private folder for an export's file in `temporary`, named "tavu-export-<UUID>".
    static std::optional<std::filesystem::path> newFolder(const std::filesystem::path& temporary);
    // Whether `name` is one newFolder() makes.
    static bool isFolderName(std::string_view name);
    // Removes the export folders an earlier run left in `temporary` (one that ended while an
    // export waited in the share dialog): only folders of ours, named as newFolder() names them.
    static void removeLeftFolders(const std::filesystem::path& temporary);
    // The folder an export's file lies in goes, with everything in it.
    static void removeFolder(const std::filesystem::path& file);

  private:
    struct Job {
        std::string name;
        ExportText text;
    };
    void writeNext();
    Outcome written(Job job) const;
    void postHandBack();
    void handBack();

    std::function<void(Outcome)> done_;
    const std::filesystem::path temporary_; // read on the owner's thread, before the worker starts
    std::shared_ptr<char> alive_ = std::make_shared<char>();
    std::mutex mutex_;
    std::deque<Job> jobs_;         // guarded by mutex_
    std::deque<Outcome> outcomes_; // guarded by mutex_: written, not yet handed back
    bool handingBack_ = false;     // guarded by mutex_: a handBack() is posted
    // One writeNext() per job; reset (joined) first when the writer goes.
    std::optional<BackgroundQueue> worker_{std::in_place};
};

} // namespace tavu
