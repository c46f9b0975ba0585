#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <string>

namespace tavu {

// The app's one-button alerts: one on screen at a time, the others wait in order. A text
// already on screen or waiting is not added again, and at most `kMostWaiting` wait (later
// ones are dropped), so a page that fails a thousand times shows one alert, not a thousand.
class AlertQueue {
  public:
    static constexpr std::size_t kMostWaiting = 8;

    // True when `text` is to be shown now; otherwise it waits or is dropped.
    bool add(std::string text);
    // The alert on screen went away: the text to show next, if one waits.
    std::optional<std::string> next();

    const std::optional<std::string>& shown() const { return shown_; }
    const std::deque<std::string>& waiting() const { return waiting_; }

  private:
    std::optional<std::string> shown_;
    std::deque<std::string> waiting_;
};

} // namespace tavu
