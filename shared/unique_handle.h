#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <utility>

#include <sys/mman.h>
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

// A file's bytes mapped shared and writable, unmapped on destruction; empty when mapping
// failed. A length of 0 maps nothing and gives an empty span.
class UniqueMapping {
  public:
    UniqueMapping(int fd, std::size_t length) : length_(length) {
        if (length == 0)
            return;
        void* data = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        data_ = data == MAP_FAILED ? nullptr : static_cast<char*>(data);
        mapped_ = data_ != nullptr;
    }
    UniqueMapping(const UniqueMapping&) = delete;
    UniqueMapping& operator=(const UniqueMapping&) = delete;
    ~UniqueMapping() {
        if (data_)
            ::munmap(data_, length_);
    }

    explicit operator bool() const noexcept { return mapped_ || length_ == 0; }
    std::span<char> bytes() const noexcept { return {data_, data_ ? length_ : 0}; }

  private:
    char* data_ = nullptr;
    std::size_t length_;
    bool mapped_ = false;
};

} // namespace tavu
