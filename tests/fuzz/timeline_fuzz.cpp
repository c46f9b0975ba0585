// Properties of the entry model and the timeline on any snapshot text: no crash; the day read
// in one pass is the day of the parsed document (the same texts taken, a key given twice
// counting with its last value alike); a timeline holds now first and the next midnight last,
// in ascending order, and at most two entries plus two per session; every entry answers its
// questions (headline, rows) without failing.
#include "fuzz_check.h"
#include "json_object.h"
#include "schedule_provider.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto snapshot = tavu::parseJsonObject(text);
    const auto day = tavu::ScheduleDay::parse(text);
    FUZZ_REQUIRE(day.has_value() == snapshot.has_value());
    if (!snapshot)
        return 0;
    FUZZ_REQUIRE(*day == tavu::ScheduleDay::of(*snapshot));
    // A fixed instant keeps every run reproducible: 2025-03-07 10:00 UTC.
    const auto now = std::chrono::system_clock::time_point(std::chrono::seconds(1741341600));
    const auto timeline = tavu::buildTimeline(*day, false, now);
    const auto sessions = snapshot->find("sessions");
    const std::size_t sessionCount =
        sessions != snapshot->end() && sessions->is_array() ? sessions->size() : 0;
    const auto& entries = timeline.entries;
    FUZZ_REQUIRE(entries.size() >= 2 && entries.size() <= 2 + 2 * sessionCount);
    FUZZ_REQUIRE(entries.front().date == now);
    FUZZ_REQUIRE(entries.back().date == tavu::nextLocalMidnight(now));
    FUZZ_REQUIRE(std::is_sorted(entries.begin(), entries.end(),
                                [](const auto& a, const auto& b) { return a.date < b.date; }));
    FUZZ_REQUIRE(timeline.reloadAfter > now && timeline.reloadAfter <= entries.back().date);
    const auto& entry = entries.front();
    FUZZ_REQUIRE(!entry.headline().empty());
    const auto rows = entry.rows();
    FUZZ_REQUIRE(rows.empty() || (entry.current() && entry.loggedIn()));
    return 0;
}
