#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <sys/types.h>

#include "unique_handle.h"

namespace tavu {

struct AtomicWriteOptions {
    mode_t mode = 0600;
    // Marks the file with user.xdg.robots.backup=false (set before the rename, which keeps it).
    bool excludeFromBackup = false;
    // Sync the file and its directory, so the new content survives a crash. A file that is
    // only a signal can skip this.
    bool durable = true;
};

// Replaces `path` with `bytes` so that a reader sees the old file or the new one, never a
// partial one, and the new file survives a crash once this returns true: a temporary file in
// the same directory, written, synced and renamed over `path`, then the directory synced.
// On failure the temporary file is removed and `path` is left as it was. The temporary file's
// name carries the writer's process id; temporary files of `path` left by a writer that died
// (killed mid-write) are removed by the next write of `path`.
bool writeFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                         AtomicWriteOptions options = {});
// The same with the first `length` bytes of the file `source` (read from its start, copied within
// the kernel); false, leaving `path` as it was, when the source holds fewer.
bool writeFileAtomically(const std::filesystem::path& path, int source, std::size_t length,
                         AtomicWriteOptions options = {});

// Sets user.xdg.robots.backup=false on an existing file; false when the file system refuses.
bool excludeFromBackup(const std::filesystem::path& path) noexcept;

// The whole content of a regular file of at most `maxBytes` bytes; nullopt otherwise.
std::optional<std::string> readSmallFile(const std::filesystem::path& path, std::size_t maxBytes);

// An exclusive advisory lock (flock) on a lock file, shared by every process that opens the
// same file and released by the kernel when its holder dies.
class FileLock {
  public:
    // Opens or creates `path` (0600) and waits at most `wait` for the lock; held() tells
    // whether it was obtained.
    FileLock(const std::filesystem::path& path, std::chrono::milliseconds wait);
    bool held() const noexcept { return static_cast<bool>(fd_); }

  private:
    UniqueFd fd_; // closing it releases the lock
};

// Creates `directory` and its missing parents with `mode`; true when it is a directory now.
bool makeDirectories(const std::filesystem::path& directory, mode_t mode) noexcept;

} // namespace tavu
