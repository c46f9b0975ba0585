#include "session_reminders.h"
#include "test_environment.h"

#include <gtest/gtest.h>

namespace tavu {
namespace {

using nlohmann::json;
using Clock = std::chrono::system_clock;
using namespace std::chrono_literals;

// A whole millisecond, as the server's instants are.
const Clock::time_point kNow = std::chrono::floor<std::chrono::milliseconds>(Clock::now());

double ms(Clock::time_point t) {
    return static_cast<double>(
        std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count());
}

json session(const char* id, Clock::time_point start, const char* name = "张*") {
    return {{"id", id},
            {"name", name},
            {"start", "14:00"},
            {"end", "14:50"},
            {"startEpoch", ms(start)},
            {"endEpoch", ms(start + 50min)}};
}

ScheduleEntry entryOf(json sessions, bool offline = false,
                      std::optional<Clock::time_point> synced = std::nullopt,
                      const char* date = nullptr, bool loggedIn = true) {
    return {kNow,
            json{{"loggedIn", loggedIn},
                 {"date", date ? date : localDateText(kNow)},
                 {"count", sessions.size()},
                 {"sessions", std::move(sessions)}},
            offline, synced};
}

std::vector<std::string> titles(const ReminderPlan& plan) {
    std::vector<std::string> found;
    for (const auto& reminder : plan.due)
        found.push_back(reminder.title);
    return found;
}

TEST(SessionReminders, WhichSessionsAreAnnouncedAndWhen) {
    const json day = json::array({session("R-1", kNow - 5min),      // under way
                                  session("R-2", kNow + 10min),     // due exactly now
                                  session("R-3", kNow + 3min + 1s), // booked late: at once
                                  session("R-4", kNow + 40min)});   // later
    struct Case {
        const char* name;
        ScheduleEntry entry;
        int lead;
        std::vector<std::string> titles;
        std::optional<Clock::duration> next;
    };
    const Case cases[] = {
        {"ten minutes", entryOf(day), 10, {"10 分钟后：张* 的咨询", "3 分钟后：张* 的咨询"}, 30min},
        {"five minutes", entryOf(day), 5, {"3 分钟后：张* 的咨询"}, 5min},
        {"off", entryOf(day), 0, {}, std::nullopt},
        {"signed out", entryOf(day, false, std::nullopt, nullptr, false), 10, {}, std::nullopt},
        {"yesterday's", entryOf(day, false, std::nullopt, "2020-01-01"), 10, {}, std::nullopt},
        {"offline, synced within the lead",
         entryOf(day, true, kNow - 9min),
         10,
         {"10 分钟后：张* 的咨询", "3 分钟后：张* 的咨询"},
         30min},
        {"offline for longer than the lead",
         entryOf(day, true, kNow - 11min),
         10,
         {},
         std::nullopt},
        {"offline since an unknown time", entryOf(day, true), 10, {}, std::nullopt},
        {"a session without a start",
         entryOf(json::array({{{"id", "R-9"}}})),
         10,
         {},
         std::nullopt},
    };
    for (const auto& c : cases) {
        const auto plan = planReminders(c.entry, kNow, std::chrono::minutes(c.lead), false, {});
        EXPECT_EQ(titles(plan), c.titles) << c.name;
        ASSERT_EQ(plan.next.has_value(), c.next.has_value()) << c.name;
        if (c.next) {
            EXPECT_EQ(*plan.next - kNow, *c.next) << c.name;
        }
    }
}

TEST(SessionReminders, EachSessionOnceWithItsTimeRecordAndHiddenName) {
    const json day = json::array({session("R-2", kNow + 5min, "李四"),
                                  session("a b", kNow + 6min, ""), // no valid record link
                                  {{"startEpoch", ms(kNow + 7min)}, {"start", "9:00"}}});
    const auto plan = planReminders(entryOf(day), kNow, 10min, false, {});
    ASSERT_EQ(plan.due.size(), 3u);
    EXPECT_EQ(plan.due[0].title, "5 分钟后：李四 的咨询");
    EXPECT_EQ(plan.due[0].body, "14:00\u201314:50");
    EXPECT_EQ(plan.due[0].recordUrl, "tavu://record/R-2");
    EXPECT_EQ(plan.due[1].title, "6 分钟后：来访者的咨询") << "no name";
    EXPECT_EQ(plan.due[1].recordUrl, std::nullopt);
    EXPECT_EQ(plan.due[2].body, "9:00\u2013");
    EXPECT_EQ(plan.due[2].recordUrl, std::nullopt);

    const auto hidden = planReminders(entryOf(day), kNow, 10min, true, {});
    EXPECT_EQ(hidden.due[0].title, "5 分钟后：来访者的咨询");

    // Announced ones are not again, by their key; a session moved to another time is.
    std::set<std::string> announced;
    for (const auto& reminder : plan.due)
        announced.insert(reminder.key);
    EXPECT_TRUE(planReminders(entryOf(day), kNow, 10min, false, announced).due.empty());
    json moved = day;
    moved[0]["startEpoch"] = ms(kNow + 8min);
    EXPECT_EQ(titles(planReminders(entryOf(moved), kNow, 10min, false, announced)),
              std::vector<std::string>{"8 分钟后：李四 的咨询"});

    // Kept across restarts; only today's keys are read back.
    const auto file = test::home() / "state/reminders.json";
    announced.insert("2020-01-01/id:R-0/1");
    ASSERT_TRUE(storeAnnounced(file, announced));
    announced.erase("2020-01-01/id:R-0/1");
    EXPECT_EQ(loadAnnounced(file, localDateText(kNow)), announced);
    test::writeFile(file, "{\"announced\": [7, \"x\"");
    EXPECT_TRUE(loadAnnounced(file, localDateText(kNow)).empty()) << "a torn file";
}

} // namespace
} // namespace tavu
