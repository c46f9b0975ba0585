#pragma once

#include "schedule_provider.h"

#include <chrono>
#include <optional>

namespace tavu {

// One widget's hold on its timeline, without a display: the requests (never two at once: a
// reload asked for while one is under way is sent once its answer came), the answers, the entry
// due now (the cached schedule until the first answer), and the wake-ups that show the next
// entry or ask again. The host sends the requests and runs the timer.
class TimelineSubscription {
  public:
    using Clock = std::chrono::system_clock;

    explicit TimelineSubscription(std::optional<ScheduleEntry> cached = std::nullopt)
        : cached_(std::move(cached)) {}

    // A new timeline is wanted: true when the request is to be sent now; false when one is
    // under way (it is asked again once that one has answered).
    bool reload();
    // An answer: kept as the timeline shown. True when the next request is to be sent now.
    bool receive(Timeline timeline);

    // The entry to show at `now`: the timeline's due entry, or the cached one before the first.
    std::optional<ScheduleEntry> entryAt(Clock::time_point now) const;
    const std::optional<Timeline>& timeline() const { return timeline_; }
    int received() const { return received_; }
    bool requesting() const { return requesting_; }

    // Marks the entry due at `now` as the one on screen.
    void shown(Clock::time_point now);

    // The next wake-up after `now`: when it is due, and how long to sleep before checking the
    // clock (a minute at most). nullopt before the first timeline.
    struct Wake {
        Clock::time_point due;
        std::chrono::milliseconds delay;
    };
    std::optional<Wake> nextWake(Clock::time_point now) const;

    // What a wake-up for `due` that woke at `now` leads to: nothing but sleeping again, drawing
    // the entry that has become due, or drawing and asking for a new timeline (then no wake-up
    // is set until its answer).
    enum class Woken { Sleep, Redraw, Reload };
    Woken woke(Clock::time_point due, Clock::time_point now) const;

  private:
    std::optional<ScheduleEntry> cached_;
    std::optional<Timeline> timeline_;
    Clock::time_point shownDate_;
    int received_ = 0;
    bool requesting_ = false;
    bool reloadWanted_ = false;
};

} // namespace tavu
