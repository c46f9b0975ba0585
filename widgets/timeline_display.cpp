/*
 * Answers a widget host's questions about a timeline and a card from its arguments alone, without
 * reading the clock. The timeline searches rely on entries sorted by date, as buildTimeline leaves
 * them.
 */
#include "timeline_display.h"

#include <algorithm>

namespace tavu {

using Clock = std::chrono::system_clock;

std::optional<ScheduleEntry> dueEntry(const Timeline& timeline, Clock::time_point now) {
    if (timeline.entries.empty())
        return std::nullopt;
    const ScheduleEntry* due = &timeline.entries.front();
    // Runs to the end so that the last of several equal dates wins.
    for (const auto& entry : timeline.entries)
        if (entry.date <= now)
            due = &entry;
    return *due;
}

Clock::time_point nextWake(const Timeline& timeline, Clock::time_point now) {
    auto wake = timeline.reloadAfter;
    for (const auto& entry : timeline.entries)
        if (entry.date > now) {
            wake = std::min(wake, entry.date);
            break;
        }
    // An overdue reload gives `now`, not a past instant.
    return std::max(wake, now);
}

std::chrono::milliseconds wakeDelay(Clock::time_point due, Clock::time_point now) {
    constexpr std::chrono::milliseconds margin{20};
    constexpr std::chrono::milliseconds longest{60'000};
    // Rounded up so the sleep does not end early: 1.2 ms gives 2 + 20 = 22 ms, an overdue wake 20
    // ms, ten minutes the 60 s cap.
    const auto until = std::chrono::ceil<std::chrono::milliseconds>(std::max(due - now, {}));
    return std::min(until + margin, longest);
}

bool reloadIsDue(const Timeline& timeline, Clock::time_point now) {
    return now >= timeline.reloadAfter;
}

std::string urlAt(const CardLayout& layout, std::string_view widgetUrl, double x, double y) {
    // Where links overlap, the first in the list wins.
    for (const auto& link : layout.links)
        if (link.frame.contains(x, y))
            return link.url;
    return std::string(widgetUrl);
}

} // namespace tavu
