#pragma once

#include <cstddef>
#include <memory>
#include <utility>

#include <unistd.h>

namespace tavu {

// Calls `Release` on a non-null pointer: the deleter of every C handle we own
// (GObjects, GErrors, curl handles, ...), e.g. UniquePtr<CURL, curl_easy_cleanup>.
template <auto Release> struct Releaser {
    template <class T> void operator()(T* handle) const noexcept {
        if (handle)
            Release(handle);
    }
};

template <class T, auto Release> using UniquePtr = std::unique_ptr<T, Releaser<Release>>;

// An owned file descriptor, closed on destruction.
class UniqueFd {
  public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) noexcept : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        reset(std::exchange(other.fd_, -1));
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    int get() const noexcept { return fd_; }
    explicit operator bool() const noexcept { return fd_ >= 0; }
    // Closes now and reports whether close succeeded (a late write error shows up here).
    bool close() noexcept { return ::close(std::exchange(fd_, -1)) == 0; }
    // Gives up ownership (for an API that takes the descriptor over).
    int release() noexcept { return std::exchange(fd_, -1); }
    void reset(int fd = -1) noexcept {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }

  private:
    int fd_ = -1;
};

} // namespace tavu
