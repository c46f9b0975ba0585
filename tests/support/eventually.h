#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace tavu::test {

// Polls `done` until it holds or `limit` passes; returns `done()`. For other processes' state
// (a display server, a compositor, files another program writes), where there is no main loop
// of ours to run.
inline bool eventually(const std::function<bool()>& done,
                       std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

} // namespace tavu::test
