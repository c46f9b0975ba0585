/*
 * Exports are queued by the caller, written on a worker and reported on the main loop. write()
 * adds a job and posts one writeNext(), which takes the oldest job, has written() turn it into a
 * path or a message, and queues that outcome. If no hand-back is pending, it also posts
 * handBack(), which passes the outcomes to done_. mutex_ guards both queues and handingBack_, and
 * is not held while a file is written or done_ runs.
 */
#include "export_writer.h"

#include "file_export.h"
#include "file_io.h"
#include "main_loop.h"
#include "text.h"

#include <glib.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavu {
namespace {

constexpr std::string_view kFolderPrefix = "tavu-export-";

} // namespace

ExportWriter::ExportWriter(std::function<void(Outcome)> done)
    : done_(std::move(done)), temporary_(g_get_tmp_dir()) {}

ExportWriter::~ExportWriter() {
    {
        // Emptied before the worker is joined, so a writeNext() that still runs finds no job and
        // returns at once.
        const std::lock_guard lock(mutex_);
        jobs_.clear();
    }
    // The join must come before the loop below: afterwards no thread adds to outcomes_, so it is
    // read without the lock.
    worker_.reset(); // the export being written is finished
    // Files no one will be offered.
    for (const auto& outcome : outcomes_)
        if (const auto* file = std::get_if<std::filesystem::path>(&outcome))
            removeFolder(*file);
}

void ExportWriter::write(std::string name, ExportText text) {
    {
        const std::lock_guard lock(mutex_);
        // The job is queued before its task is posted, so each writeNext() finds one unless the
        // destructor has cleared them.
        jobs_.push_back({std::move(name), std::move(text)});
    }
    worker_->post([this] { writeNext(); });
}

std::optional<std::filesystem::path>
ExportWriter::newFolder(const std::filesystem::path& temporary) {
    std::filesystem::path folder = temporary / (std::string(kFolderPrefix) + newUuidText());
    if (!makeDirectories(folder, 0700))
        return std::nullopt;
    return folder;
}

bool ExportWriter::isFolderName(std::string_view name) {
    // 32 hex digits and 4 dashes; with the 12 characters of the prefix a name has exactly 48.
    constexpr std::size_t kUuidLength = 36;
    if (!name.starts_with(kFolderPrefix) || name.size() != kFolderPrefix.size() + kUuidLength)
        return false;
    name.remove_prefix(kFolderPrefix.size());
    for (std::size_t i = 0; i < name.size(); ++i) {
        // Groups of 8, 4, 4, 4 and 12 digits put the dashes at 8, 13, 18 and 23; digits of either
        // case pass.
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? name[i] != '-' : !g_ascii_isxdigit(name[i]))
            return false;
    }
    return true;
}

void ExportWriter::removeLeftFolders(const std::filesystem::path& temporary) {
    // If the folder cannot be opened, the iterator equals the end and the loop does not run.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(temporary, error)) {
        // A directory of this user's (the temporary folder may be shared), never a link.
        struct stat status {};
        // lstat() describes a link itself, not its target, so a link to a directory fails S_ISDIR.
        if (!isFolderName(entry.path().filename().string()) ||
            ::lstat(entry.path().c_str(), &status) != 0 || !S_ISDIR(status.st_mode) ||
            status.st_uid != ::getuid())
            continue;
        std::error_code ignored;
        std::filesystem::remove_all(entry.path(), ignored);
    }
}

// Deletes the parent of `file` without checking its name, so pass only a file that lies directly
// in its own export folder.
void ExportWriter::removeFolder(const std::filesystem::path& file) {
    std::error_code ignored;
    std::filesystem::remove_all(file.parent_path(), ignored);
}

// On the worker.
void ExportWriter::writeNext() {
    Job job;
    {
        const std::lock_guard lock(mutex_);
        if (jobs_.empty())
            return; // dropped: the writer is going
        job = std::move(jobs_.front());
        jobs_.pop_front();
    }
    Outcome outcome = written(std::move(job));
    bool post = false;
    {
        const std::lock_guard lock(mutex_);
        outcomes_.push_back(std::move(outcome));
        // Only the outcome that finds the flag false posts; later ones are picked up by the
        // hand-back already on its way.
        post = !std::exchange(handingBack_, true);
    }
    if (post)
        postHandBack();
}

void ExportWriter::postHandBack() {
    // The callback may run after the writer is destroyed; alive_ has then expired and `this` is
    // not touched.
    runLater([alive = std::weak_ptr(alive_), this] {
        if (!alive.expired())
            handBack();
    });
}

// On the main loop: the outcomes in order, for at most a few milliseconds; the rest once the
// main loop has turned (an input or a redraw may come first).
void ExportWriter::handBack() {
    constexpr auto kTurn = std::chrono::milliseconds(4);
    const auto end = std::chrono::steady_clock::now() + kTurn;
    for (;;) {
        Outcome outcome;
        {
            const std::lock_guard lock(mutex_);
            // The flag is cleared under the same lock that saw the queue empty, so an outcome
            // added just after posts a new hand-back instead of being stranded.
            if (outcomes_.empty()) {
                handingBack_ = false;
                return;
            }
            outcome = std::move(outcomes_.front());
            outcomes_.pop_front();
        }
        done_(outcome);
        // Checked after the call, so each turn delivers at least one outcome however slow done_
        // is. handingBack_ stays true across the repost, which keeps the worker from posting a
        // second one.
        if (std::chrono::steady_clock::now() >= end) {
            postHandBack();
            return;
        }
    }
}

ExportWriter::Outcome ExportWriter::written(Job job) const {
    std::size_t length = 0;
    std::optional<std::string_view> decoded;
    if (!job.text.source.empty()) {
        job.text.bytes = UniqueFd(::open(job.text.source.c_str(), O_RDONLY | O_CLOEXEC));
        struct stat status {};
        // Opening a directory for reading can succeed, hence the S_ISREG test.
        if (!job.text.bytes || fstat(job.text.bytes.get(), &status) != 0 ||
            !S_ISREG(status.st_mode) ||
            static_cast<std::size_t>(status.st_size) > kLongestExportBytes)
            return kExportFailed;
        length = static_cast<std::size_t>(status.st_size);
    } else if (job.text.bytes) {
        struct stat status {};
        if (fstat(job.text.bytes.get(), &status) != 0)
            return kExportFailed;
        length = static_cast<std::size_t>(status.st_size);
        if (length > kLongestExportBytes)
            return kExportTooLarge; // as the text they came from would be
    } else {
        // The view points into job.text.base64, which this by-value job keeps alive until the
        // write below is done.
        decoded = exportBytes(std::span(job.text.base64));
        if (!decoded)
            return kExportTooLarge;
    }
    const auto fileName = exportFileName(job.name);
    // An unusable name is found before any folder is made, so that failure has nothing to remove.
    const auto folder = fileName ? newFolder(temporary_) : std::nullopt;
    if (!folder)
        return kExportFailed;
    const std::filesystem::path file = *folder / *fileName;
    // Atomic, but not synced: the file is a temporary one, gone with the sheet or the app.
    constexpr AtomicWriteOptions kTemporary{.mode = 0600, .durable = false};
    if (!(decoded ? writeFileAtomically(file, *decoded, kTemporary)
                  : writeFileAtomically(file, job.text.bytes.get(), length, kTemporary))) {
        removeFolder(file); // nothing of a failed export is left behind
        return kExportFailed;
    }
    return file;
}

} // namespace tavu
