#include "file_io.h"

#include "unique_handle.h"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace tavu {
namespace {

constexpr char kBackupAttribute[] = "user.xdg.robots.backup";
constexpr char kBackupValue[] = "false";

bool writeAll(int fd, std::string_view bytes) noexcept {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// Copies the first `length` bytes of `source` to `fd` within the kernel; false when the source
// ends early.
bool copyAll(int fd, int source, std::size_t length) noexcept {
    off_t offset = 0; // read from here, leaving the source's own position alone
    while (length > 0) {
        const ssize_t copied = ::sendfile(fd, source, &offset, length);
        if (copied < 0 && errno == EINTR)
            continue;
        if (copied <= 0)
            return false;
        length -= static_cast<std::size_t>(copied);
    }
    return true;
}

bool syncDirectory(const std::filesystem::path& directory) noexcept {
    const UniqueFd fd(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return fd && ::fsync(fd.get()) == 0;
}

// Temporary files of one target are named ".<target>.<pid>.XXXXXX", the target's name cut short
// where the whole would pass the file system's limit of 255 bytes (a long target name is legal).
std::string temporaryPrefix(const std::filesystem::path& path) {
    constexpr std::size_t kLongestName = 255;
    constexpr std::size_t kRest = 2 + 10 + 7; // the dots, the process id, ".XXXXXX"
    const std::string name = path.filename().string();
    return "." + name.substr(0, kLongestName - kRest) + ".";
}

// Removes the temporary files of the target with `prefix` whose writer process is gone. The
// directory is read without touching its access time, which would cost the next directory
// sync a write.
void removeStaleTemporaries(const std::filesystem::path& directory, std::string_view prefix) {
    constexpr int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    UniqueFd fd(::open(directory.c_str(), flags | O_NOATIME));
    if (!fd && errno == EPERM) // O_NOATIME is only for the directory's owner
        fd.reset(::open(directory.c_str(), flags));
    const UniquePtr<DIR, ::closedir> entries(fd ? ::fdopendir(fd.get()) : nullptr);
    if (!entries)
        return;
    fd.release(); // closed with the directory stream
    while (const dirent* entry = ::readdir(entries.get())) {
        const std::string_view name = entry->d_name;
        if (!name.starts_with(prefix))
            continue;
        const std::string_view rest = name.substr(prefix.size());
        pid_t pid = 0;
        const auto [digitsEnd, parsed] =
            std::from_chars(rest.data(), rest.data() + rest.size(), pid);
        const bool ours = parsed == std::errc() && pid > 0 && digitsEnd != rest.data() &&
                          rest.data() + rest.size() - digitsEnd == 7 && *digitsEnd == '.';
        if (ours && pid != ::getpid() && ::kill(pid, 0) != 0 && errno == ESRCH)
            ::unlinkat(::dirfd(entries.get()), entry->d_name, 0);
    }
}

// writeFileAtomically with the content `fill` writes to the temporary file's descriptor.
template <class Fill>
bool writeAtomically(const std::filesystem::path& path, AtomicWriteOptions options,
                     const Fill& fill) {
    std::filesystem::path directory = path.parent_path();
    if (directory.empty())
        directory = ".";
    const std::string prefix = temporaryPrefix(path);
    removeStaleTemporaries(directory, prefix);
    std::string temporary =
        (directory / (prefix + std::to_string(::getpid()) + ".XXXXXX")).string();
    UniqueFd fd(::mkostemp(temporary.data(), O_CLOEXEC));
    if (!fd)
        return false;
    const auto fail = [&] {
        ::unlink(temporary.c_str());
        return false;
    };
    if (options.mode != 0600 && ::fchmod(fd.get(), options.mode) != 0)
        return fail();
    if (!fill(fd.get()))
        return fail();
    // A file system without user attributes simply keeps the file in backups.
    if (options.excludeFromBackup)
        ::fsetxattr(fd.get(), kBackupAttribute, kBackupValue, sizeof kBackupValue - 1, 0);
    if ((options.durable && ::fsync(fd.get()) != 0) || !fd.close())
        return fail();
    if (::rename(temporary.c_str(), path.c_str()) != 0)
        return fail();
    if (options.durable)
        syncDirectory(directory);
    return true;
}

} // namespace

bool writeFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                         AtomicWriteOptions options) {
    return writeAtomically(path, options, [bytes](int fd) { return writeAll(fd, bytes); });
}

bool writeFileAtomically(const std::filesystem::path& path, int source, std::size_t length,
                         AtomicWriteOptions options) {
    return writeAtomically(path, options, [=](int fd) { return copyAll(fd, source, length); });
}

bool excludeFromBackup(const std::filesystem::path& path) noexcept {
    return ::setxattr(path.c_str(), kBackupAttribute, kBackupValue, sizeof kBackupValue - 1, 0) ==
           0;
}

std::optional<std::string> readSmallFile(const std::filesystem::path& path, std::size_t maxBytes) {
    // Non-blocking, so that a FIFO or a device in the file's place cannot hold the open; only a
    // regular file is read (for which the flag changes nothing).
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    struct stat info {};
    if (!fd || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
        static_cast<std::size_t>(info.st_size) > maxBytes)
        return std::nullopt;
    std::string content;
    content.resize(static_cast<std::size_t>(info.st_size));
    std::size_t filled = 0;
    // Read until end of file: the file may have grown or shrunk since fstat.
    for (;;) {
        if (filled == content.size()) {
            if (content.size() >= maxBytes + 1)
                return std::nullopt;
            content.resize(std::min(maxBytes + 1, content.size() + 4096));
        }
        const ssize_t got = ::read(fd.get(), content.data() + filled, content.size() - filled);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        if (got == 0)
            break;
        filled += static_cast<std::size_t>(got);
    }
    if (filled > maxBytes)
        return std::nullopt;
    content.resize(filled);
    return content;
}

FileLock::FileLock(const std::filesystem::path& path, std::chrono::milliseconds wait) {
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600));
    if (!fd)
        return;
    const auto deadline = std::chrono::steady_clock::now() + wait;
    auto pause = std::chrono::microseconds(50);
    for (;;) {
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) {
            fd_ = std::move(fd);
            return;
        }
        if ((errno != EWOULDBLOCK && errno != EINTR) ||
            std::chrono::steady_clock::now() >= deadline)
            return;
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::microseconds(2000));
    }
}

bool makeDirectories(const std::filesystem::path& directory, mode_t mode) noexcept {
    struct stat existing {};
    if (::stat(directory.c_str(), &existing) == 0)
        return S_ISDIR(existing.st_mode);
    std::filesystem::path partial;
    for (const auto& component : directory) {
        partial /= component;
        if (::mkdir(partial.c_str(), mode) != 0 && errno != EEXIST)
            return false;
    }
    struct stat info {};
    return ::stat(directory.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace tavu
