/*
 * Checks how schedule data becomes what is shown: a JSON snapshot gives rows and a headline, raw
 * text gives a day, and a day's sessions give timed entries. The snapshot tests date their data by
 * the real clock, while the timeline tests use fixed dates under a fixed TZ, because where local
 * midnight falls depends on the zone. TZ belongs to the whole process, so the fixture sets it
 * before each of its tests and puts it back afterwards. The last test keeps the demo's seeded
 * times within one local date.
 */
#include "demo_schedule.h"
#include "schedule_entry.h"
#include "schedule_provider.h"

#include <ctime>

#include <gtest/gtest.h>

namespace tavu {
namespace {

using nlohmann::json;
using Clock = std::chrono::system_clock;
using namespace std::chrono_literals;

std::string today() {
    return localDateText(Clock::now());
}
std::string yesterday() {
    return localDateText(Clock::now() - 24h);
}

// The entry is dated now, so a snapshot dated today() is current and one dated yesterday() is not.
// Taking the snapshot by value lets it be moved in without touching the caller's table.
ScheduleEntry entryOf(json snapshot) {
    return {Clock::now(), std::move(snapshot), false, {}};
}

TEST(ScheduleEntry, AnswersFromTypedLookups) {
    struct Case {
        const char* name;
        json snapshot;
        bool current, loggedIn;
        std::size_t rows;
        std::string headline;
    };
    const json two = json::array({{{"id", "a"}}, {{"id", "b"}}});
    // The headline is settled in steps: without a sign-in it asks for one, even if the date is
    // missing too ("empty"); with another date it asks for a sync; only then does it show the
    // count. The count must be an integer that fits: -2 is shown as it is, while 2.5, 3.0, "3" and
    // 2^64 - 1 read as 0. Rows need both the sign-in and today's date, and one element that is no
    // object empties the whole list.
    const Case cases[] = {
        {"empty", json::object(), false, false, 0, "登录后查看排班"},
        {"count missing", {{"loggedIn", true}, {"date", today()}}, true, true, 0, "今日预约 0 位"},
        {"count 12",
         {{"loggedIn", true}, {"date", today()}, {"count", 12}},
         true,
         true,
         0,
         "今日预约 12 位"},
        {"count negative",
         {{"loggedIn", true}, {"date", today()}, {"count", -2}},
         true,
         true,
         0,
         "今日预约 -2 位"},
        {"count fractional",
         {{"loggedIn", true}, {"date", today()}, {"count", 2.5}},
         true,
         true,
         0,
         "今日预约 0 位"},
        {"count 3.0",
         {{"loggedIn", true}, {"date", today()}, {"count", 3.0}},
         true,
         true,
         0,
         "今日预约 0 位"},
        {"count as text",
         {{"loggedIn", true}, {"date", today()}, {"count", "3"}},
         true,
         true,
         0,
         "今日预约 0 位"},
        {"count too large",
         {{"loggedIn", true}, {"date", today()}, {"count", 18446744073709551615ull}},
         true,
         true,
         0,
         "今日预约 0 位"},
        {"yesterday",
         {{"loggedIn", true}, {"date", yesterday()}, {"sessions", two}},
         false,
         true,
         0,
         "打开同步今日排班"},
        {"loggedIn as text",
         {{"loggedIn", "true"}, {"date", today()}, {"sessions", two}},
         true,
         false,
         0,
         "登录后查看排班"},
        {"loggedIn as 1",
         {{"loggedIn", 1}, {"date", today()}, {"sessions", two}},
         true,
         false,
         0,
         "登录后查看排班"},
        {"signed out today",
         {{"loggedIn", false}, {"date", today()}, {"sessions", two}},
         true,
         false,
         0,
         "登录后查看排班"},
        {"one non-object",
         {{"loggedIn", true}, {"date", today()}, {"sessions", {{{"id", "a"}}, "b"}}},
         true,
         true,
         0,
         "今日预约 0 位"},
        {"count independent of rows",
         {{"loggedIn", true}, {"date", today()}, {"count", 0}, {"sessions", two}},
         true,
         true,
         2,
         "今日预约 0 位"},
        {"date with spaces",
         {{"loggedIn", true}, {"date", " " + today()}},
         false,
         true,
         0,
         "打开同步今日排班"},
        {"date as number",
         {{"loggedIn", true}, {"date", 20261215}},
         false,
         true,
         0,
         "打开同步今日排班"},
    };
    for (const auto& c : cases) {
        const ScheduleEntry entry = entryOf(c.snapshot);
        EXPECT_EQ(entry.current(), c.current) << c.name;
        EXPECT_EQ(entry.loggedIn(), c.loggedIn) << c.name;
        EXPECT_EQ(entry.rows().size(), c.rows) << c.name;
        EXPECT_EQ(entry.headline(), c.headline) << c.name;
    }
}

TEST(ScheduleEntry, RowsKeepOrderWithoutLimit) {
    json sessions = json::array();
    for (int i = 0; i < 5; ++i)
        sessions.push_back({{"id", std::to_string(i)}});
    const auto entry = entryOf({{"loggedIn", true}, {"date", today()}, {"sessions", sessions}});
    const auto rows = entry.rows();
    // Must stop the test on a mismatch, because the loop below indexes five rows.
    ASSERT_EQ(rows.size(), 5u);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(rows[i].id, std::to_string(i));
}

// The day is read from the text in one pass: what a parsed document would answer, from texts a
// document cannot show (a key given twice) and ones no reader should take.
TEST(ScheduleDay, ReadsTheFieldsTheWidgetsShowAsADocumentWould) {
    struct Case {
        const char* name;
        std::string text;
        std::optional<json> day; // as a document; nullopt: no day at all
    };
    // The brackets balance, so the text is well-formed JSON and only its depth can get it refused,
    // even under a key the day does not use.
    const std::string deep = std::string(600, '[') + std::string(600, ']');
    // An expected json::object() means the text is accepted but yields no usable field, which
    // differs from nullopt, where the text as a whole is refused.
    const Case cases[] = {
        {"a key given twice counts with its last value",
         R"({"count": 2, "date": "2026-12-15", "count": 5})",
         json{{"count", 5}, {"date", "2026-12-15"}}},
        {"a key given again with another type clears it", R"({"date": "2026-12-15", "date": 7})",
         json::object()},
        {"sessions given twice: the last list", R"({"sessions": [{"id": "a"}], "sessions": []})",
         json{{"sessions", json::array()}}},
        {"a session field given twice", R"({"sessions": [{"id": "a", "id": "b"}]})",
         json{{"sessions", {{{"id", "b"}}}}}},
        {"an element that is no object spoils the list",
         R"({"sessions": [{"id": "a"}, [{"id": "b"}], 3]})", json::object()},
        {"fields nested deeper are not the day's",
         R"({"x": {"date": "d", "sessions": []}, "sessions": [{"more": {"id": "c"}, "id": "a"}]})",
         json{{"sessions", {{{"id", "a"}}}}}},
        {"a field of another type is left out",
         R"({"loggedIn": "true", "count": 2.0, "sessions": [{"startEpoch": "1", "name": 3}]})",
         json{{"sessions", {json::object()}}}},
        {"a count past the largest integer is left out", R"({"count": 18446744073709551615})",
         json::object()},
        {"an epoch stays a number", R"({"sessions": [{"endEpoch": 1.5e12, "startEpoch": -3}]})",
         json{{"sessions", {{{"endEpoch", 1.5e12}, {"startEpoch", -3}}}}}},
        {"an array", R"([{"count": 1}])", std::nullopt},
        {"a text", R"("{}")", std::nullopt},
        {"cut short", R"({"sessions": [{"id": "a"})", std::nullopt},
        {"more after the object", R"({} {})", std::nullopt},
        {"more after a NUL byte", std::string("{}\0[[[", 6), std::nullopt},
        {"no UTF-8", "{\"date\": \"\xff\"}", std::nullopt},
        {"deeper than any JSON the programs take", R"({"x": )" + deep + "}", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto day = ScheduleDay::parse(c.text);
        // Once this holds, c.day has a document whenever day has a value, so both can be
        // dereferenced below.
        ASSERT_EQ(day.has_value(), c.day.has_value()) << c.name;
        if (day) {
            // Both sides are turned into a SharedDay, one from the parsed text and one from the
            // document, so the two ways of reading are compared on equal terms.
            EXPECT_EQ(SharedDay(*day), SharedDay(*c.day)) << c.name;
        }
    }
}

// Runs with a fixed time zone (central Europe, with daylight saving) and restores the old one.
class FixedTimeZone : public ::testing::Test {
  protected:
    // The zone is one hour ahead of UTC (POSIX writes that as -1). Summer time runs from the last
    // Sunday in March to the last Sunday in October, which in 2026 are the 29th and the 25th.
    void SetUp() override {
        const char* old = std::getenv("TZ");
        // Copied before setenv, which may invalidate the pointer getenv returned. An unset TZ is
        // kept as nullopt, apart from an empty one, because the two can mean different zones.
        previous_ = old ? std::optional<std::string>(old) : std::nullopt;
        ::setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
        ::tzset();
    }
    void TearDown() override {
        if (previous_)
            ::setenv("TZ", previous_->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }
    // Turns a wall-clock time into an instant using the process's current TZ, so it gives the
    // intended result only after SetUp has run.
    static Clock::time_point local(int year, int month, int day, int hour, int minute) {
        std::tm tm{};
        tm.tm_year = year - 1900;
        tm.tm_mon = month - 1;
        tm.tm_mday = day;
        tm.tm_hour = hour;
        tm.tm_min = minute;
        // Lets mktime work out whether summer time applies. Midnight on 25 October 2026 is still
        // summer time (22:00 UTC the day before) and the next midnight is not (23:00 UTC), which
        // makes that day 25 hours long.
        tm.tm_isdst = -1;
        return Clock::from_time_t(std::mktime(&tm));
    }
    // Milliseconds since the epoch as a double, the form in which sessions carry startEpoch and
    // endEpoch.
    static double ms(Clock::time_point t) {
        return std::chrono::duration<double, std::milli>(t.time_since_epoch()).count();
    }

  private:
    std::optional<std::string> previous_;
};

TEST_F(FixedTimeZone, NextMidnightIsRightAcrossDaylightSavingChanges) {
    const std::pair<Clock::time_point, std::chrono::hours> cases[] = {
        {local(2026, 3, 29, 0, 0), 23h},  // spring forward: a day of 23 hours
        {local(2026, 10, 25, 0, 0), 25h}, // fall back: a day of 25 hours
        {local(2026, 12, 15, 0, 0), 24h},
    };
    for (const auto& [midnight, length] : cases) {
        // Midnight itself leads to the following midnight, not back to itself. Adding a flat 24
        // hours would give 01:00 on 30 March and 23:00 on 25 October.
        EXPECT_EQ(nextLocalMidnight(midnight), midnight + length);
        // The last second of the day must still lead to the same boundary.
        EXPECT_EQ(nextLocalMidnight(midnight + length - 1s), midnight + length);
    }
}

TEST_F(FixedTimeZone, TimelineHoldsNowTheBoundariesAheadTodayAndMidnight) {
    const auto now = local(2026, 12, 15, 10, 0);
    const auto midnight = local(2026, 12, 16, 0, 0);
    const json sessions = json::array({
        {{"startEpoch", ms(now - 1h)}, {"endEpoch", ms(now + 1h)}}, // ongoing: its end
        {{"startEpoch", ms(now + 1h)}, {"endEpoch", ms(now + 2h)}}, // back to back
        {{"startEpoch", ms(now + 3h)}, {"endEpoch", std::to_string(ms(now + 4h))}}, // text: ignored
        {{"startEpoch", ms(midnight + 1h)}, {"endEpoch", ms(midnight + 2h)}},       // tomorrow
        {{"startEpoch", ms(now)}, {"endEpoch", ms(midnight)}}, // bounds excluded
        {{"startEpoch", 1e300}, {"endEpoch", -1e300}},         // absurd values
    });
    const Timeline timeline = buildTimeline(json{{"sessions", sessions}}, true, now);
    std::vector<Clock::time_point> dates;
    for (const auto& entry : timeline.entries) {
        dates.push_back(entry.date);
        EXPECT_TRUE(entry.offline);
    }
    // As clock times: 10:00, 11:00 twice, 12:00, 13:00 and midnight. One session's end and the
    // next one's start are both kept at 11:00, and the dates come out in ascending order. The
    // session that starts at now and ends at midnight adds nothing, as both instants are already
    // there.
    EXPECT_EQ(dates, (std::vector<Clock::time_point>{now, now + 1h, now + 1h, now + 2h, now + 3h,
                                                     midnight}));
    EXPECT_EQ(timeline.reloadAfter, now + 15min);
}

TEST_F(FixedTimeZone, TimelineCornerCases) {
    const auto lateEvening = local(2026, 12, 15, 23, 55);
    const Timeline late = buildTimeline(json::object(), false, lateEvening);
    ASSERT_EQ(late.entries.size(), 2u);
    // Fifteen minutes after 23:55 would be 00:10, so the reload is capped at midnight, when the
    // day changes.
    EXPECT_EQ(late.reloadAfter, local(2026, 12, 16, 0, 0)) << "midnight, not 00:10";

    const auto now = local(2026, 12, 15, 10, 0);
    const json mixed = {
        {"sessions", json::array({{{"startEpoch", ms(now + 1h)}}, "not an object"})}};
    // The stray text spoils the whole list, so the valid 11:00 start is dropped too and only now
    // and midnight remain.
    EXPECT_EQ(buildTimeline(mixed, false, now).entries.size(), 2u);
    EXPECT_EQ(buildTimeline(json{{"sessions", "none"}}, false, now).entries.size(), 2u);
}

// The demo server lays its seeded day around now; at any hour all of it stays on today's date.
TEST(DemoSchedule, SeededAppointmentsStayOnTodaysDate) {
    using namespace std::chrono;
    const auto before = minutes(150), after = minutes(230);
    std::tm noon{};
    noon.tm_year = 2026 - 1900;
    noon.tm_mon = 11;
    noon.tm_mday = 15;
    noon.tm_hour = 12;
    noon.tm_isdst = -1;
    // Noon in whatever zone the test runs in, as this test does not use the fixed one. Offsets
    // from -12 hours up to just under +12 hours then cover that one date.
    const auto midday = system_clock::from_time_t(std::mktime(&noon));
    // Steps of 7 minutes run from 00:00 to 23:55 and, sharing no factor with 10, reach every
    // minute within a ten-minute slot, so the seeds' rounding down is tried from each position.
    for (int minute = -12 * 60; minute < 12 * 60; minute += 7) {
        const auto now = midday + minutes(minute);
        // Near either end of the day the time has to be shifted: the checks below need it to be
        // 02:40 or later (150 + 10 minutes after midnight) and before 20:10 (230 minutes before
        // the next one).
        const auto laid = demo::seedingTime(now, before, after);
        // The seeds are aligned down to ten minutes: they span laid - 10 min - before to
        // laid + after at most.
        EXPECT_EQ(localDateText(laid - minutes(10) - before), localDateText(now)) << minute;
        EXPECT_EQ(localDateText(laid + after), localDateText(now)) << minute;
    }
    // At noon the seeds span at most 09:20 to 15:50, well inside the day, so no shift is needed.
    EXPECT_EQ(demo::seedingTime(midday, before, after), midday) << "midday stays as it is";
}

} // namespace
} // namespace tavu
