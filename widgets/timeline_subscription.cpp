/*
 * Keeps one widget's request and display state, while the host does the sending, drawing and
 * sleeping. An answer replaces the timeline, the host reports what it drew, and each wake-up is
 * judged against that.
 */
#include "timeline_subscription.h"

#include "timeline_display.h"

namespace tavu {

bool TimelineSubscription::reload() {
    if (requesting_) {
        // Several calls during one request collapse into a single follow-up.
        reloadWanted_ = true;
        return false;
    }
    requesting_ = true;
    return true;
}

bool TimelineSubscription::receive(Timeline timeline) {
    requesting_ = false;
    timeline_ = std::move(timeline);
    ++received_;
    // Relies on requesting_ being cleared above; otherwise reload() would only set the flag again
    // and return false.
    return std::exchange(reloadWanted_, false) && reload();
}

std::optional<ScheduleEntry> TimelineSubscription::entryAt(Clock::time_point now) const {
    return timeline_ ? dueEntry(*timeline_, now) : cached_;
}

void TimelineSubscription::shown(Clock::time_point now) {
    const auto entry = timeline_ ? dueEntry(*timeline_, now) : std::nullopt;
    // Without a timeline the epoch is stored, which differs from real entry dates, so a first
    // timeline's entry counts as new.
    shownDate_ = entry ? entry->date : Clock::time_point{};
}

std::optional<TimelineSubscription::Wake>
TimelineSubscription::nextWake(Clock::time_point now) const {
    if (!timeline_)
        return std::nullopt;
    const auto due = tavu::nextWake(*timeline_, now);
    return Wake{due, wakeDelay(due, now)};
}

TimelineSubscription::Woken TimelineSubscription::woke(Clock::time_point due,
                                                       Clock::time_point now) const {
    if (!timeline_)
        return Woken::Sleep;
    // A capped sleep can end before `due`, hence both tests. Reload goes before redraw because at
    // midnight both apply.
    if (now >= due && reloadIsDue(*timeline_, now))
        return Woken::Reload;
    const auto entry = dueEntry(*timeline_, now);
    return entry && entry->date != shownDate_ ? Woken::Redraw : Woken::Sleep;
}

} // namespace tavu
