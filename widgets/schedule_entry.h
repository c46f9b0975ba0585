#pragma once

#include "schedule_day.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tavu {

// One moment of a widget timeline: the schedule snapshot to show from `date` on, and whether
// it is the cached copy shown because the last fetch failed. The snapshot is shared by the
// copies of an entry and by all entries of one timeline.
struct ScheduleEntry {
    std::chrono::system_clock::time_point date;
    SharedDay snapshot;
    bool offline = false;
    // Offline: when the cached snapshot was stored, when known.
    std::optional<std::chrono::system_clock::time_point> syncedAt;

    // The snapshot describes today (its "date" equals today's local date, "yyyy-MM-dd").
    bool current() const;
    // A counsellor was signed in when the snapshot was made.
    bool loggedIn() const;
    // Today's sessions when current and signed in; otherwise none.
    // Read in place, never copied: valid while the entry is (so not of a temporary one).
    std::span<const ScheduledSession> rows() const&;
    std::span<const ScheduledSession> rows() const&& = delete;
    // "登录后查看排班", "打开同步今日排班" or "今日预约 N 位".
    std::string headline() const;
};

// The instant `epochMs` milliseconds after 1970: whole milliseconds exactly (a double cannot
// hold today's instants to the nanosecond), the fraction as near as the clock allows.
std::chrono::system_clock::time_point instantOf(double epochMs);

// The local calendar date of `time` as "yyyy-MM-dd".
std::string localDateText(std::chrono::system_clock::time_point time);

} // namespace tavu
