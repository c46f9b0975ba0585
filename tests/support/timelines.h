#pragma once

#include "schedule_provider.h"

#include <chrono>
#include <vector>

namespace tavu::test {

// A fixed instant the timeline tests count minutes from.
inline const std::chrono::system_clock::time_point t0 =
    std::chrono::system_clock::from_time_t(1'800'000'000);

// Entries at the given minutes after t0 (empty snapshots), reloading at `reloadMinute`.
inline Timeline timelineAt(const std::vector<int>& minutes, int reloadMinute) {
    Timeline timeline;
    for (const int minute : minutes)
        timeline.entries.push_back(
            {t0 + std::chrono::minutes(minute), nlohmann::json::object(), false, {}});
    timeline.reloadAfter = t0 + std::chrono::minutes(reloadMinute);
    return timeline;
}

} // namespace tavu::test
