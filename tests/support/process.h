#pragma once

#include "gobject_ptr.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gio/gio.h>

namespace tavu::test {

// A program a test starts (GSubprocess): its output and errors appended to `output` (none:
// the test's own), killed if the test program dies first, and ended (SIGTERM, then waited for;
// SIGKILL after kStopWait) when this goes. GLib reaps it: never waitpid() its pid.
struct ProcessOptions {
    std::vector<std::pair<std::string, std::string>> environment = {}; // for the program only
    int keep = -1; // a descriptor of ours the program inherits under the same number
};

class Process {
  public:
    using Options = ProcessOptions;
    static constexpr std::chrono::seconds kStopWait{30};

    Process() = default;
    explicit Process(const std::vector<std::string>& arguments,
                     const std::filesystem::path& output = {}, Options options = {});
    Process(Process&&) noexcept = default;
    Process& operator=(Process&& other) noexcept {
        stop();
        process_ = std::move(other.process_);
        return *this;
    }
    ~Process() { stop(); }

    // Whether it was started (the program was found and run).
    explicit operator bool() const { return process_ != nullptr; }
    // Its process id while it runs; -1 once it has ended or when it never started.
    pid_t pid() const;
    bool running() const { return pid() > 0; }
    void signal(int number) const;
    // Waits up to `limit` for it to end: its wait status (WIFEXITED, WEXITSTATUS…), or nullopt
    // while it still runs.
    std::optional<int> wait(std::chrono::milliseconds limit = std::chrono::seconds(30)) const;
    // Its exit code when it has ended of itself within `limit`; nullopt otherwise.
    std::optional<int> exitCode(std::chrono::milliseconds limit = std::chrono::seconds(30)) const;
    // SIGTERM and waits; SIGKILL if it does not end within kStopWait.
    void stop();

  private:
    GObjectPtr<GSubprocess> process_;
};

} // namespace tavu::test
