#pragma once

#include "schedule_provider.h"

#include <algorithm>
#include <chrono>
#include <ctime>

namespace tavu::demo {

// The instant the seeded day is laid around: now, moved just enough that `before` earlier and
// `after` later both stay on today's date (the seeds are today's appointments, whatever the
// hour), with ten minutes to spare for the alignment.
using Clock = std::chrono::system_clock;

inline Clock::time_point seedingTime(Clock::time_point now, Clock::duration before,
                                     Clock::duration after) {
    const auto midnight = nextLocalMidnight(now);
    const std::time_t seconds = Clock::to_time_t(now);
    std::tm local{};
    localtime_r(&seconds, &local);
    local.tm_hour = 0;
    local.tm_min = 0;
    local.tm_sec = 0;
    local.tm_isdst = -1;
    const auto startOfDay = Clock::from_time_t(std::mktime(&local));
    const auto spare = std::chrono::minutes(10);
    return std::clamp(now, startOfDay + before + spare, midnight - after - spare);
}

} // namespace tavu::demo
