/*
 * Checks the planning of reminders: from a day's entry, the current time and a lead time come the
 * reminders due now and the moment to look again. The caller keeps the keys of announced reminders
 * and passes them back in, which is what prevents repeats. Those keys also go through a file,
 * where old or unreadable ones are dropped. The tests share one fixed instant, so differences in
 * minutes come out exact.
 */
#include "schedule_provider.h"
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

// Builds a session of 50 minutes. The clock texts stay 14:00 and 14:50 whatever the start is,
// which shows that a reminder's body comes from the texts and its timing from the epoch values.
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
    // The braces are evaluated from left to right, so count must stay ahead of sessions: after the
    // move the list would be empty and its size 0.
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

// A session is due when it has not started and its start is no further off than the lead; exactly
// ten minutes counts. The next look is the earliest start still ahead, less the lead: the session
// in 40 minutes gives 30 with a lead of 10. With a lead of 5, the one in 10 minutes gives 5.
// Offline data is used while its last sync is no older than the lead, 9 minutes but not 11.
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
        // Ends the test on a mismatch, because reading an empty next below would be undefined.
        ASSERT_EQ(plan.next.has_value(), c.next.has_value()) << c.name;
        if (c.next) {
            EXPECT_EQ(*plan.next - kNow, *c.next) << c.name;
        }
    }
}

TEST(SessionReminders, EachSessionOnceWithItsTimeRecordAndHiddenName) {
    // The third session has no id, name or end. It is still announced and still gets a key, as the
    // repeat check further down shows.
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

    // Hiding names gives the same neutral wording as a session without a name.
    const auto hidden = planReminders(entryOf(day), kNow, 10min, true, {});
    EXPECT_EQ(hidden.due[0].title, "5 分钟后：来访者的咨询");

    // Announced ones are not again, by their key; a session moved to another time is.
    std::set<std::string> announced;
    for (const auto& reminder : plan.due)
        announced.insert(reminder.key);
    EXPECT_TRUE(planReminders(entryOf(day), kNow, 10min, false, announced).due.empty());
    json moved = day;
    // The key contains the start, so moving the first session from 5 to 8 minutes ahead makes a
    // new key. The other two keep theirs and stay silent.
    moved[0]["startEpoch"] = ms(kNow + 8min);
    EXPECT_EQ(titles(planReminders(entryOf(moved), kNow, 10min, false, announced)),
              std::vector<std::string>{"8 分钟后：李四 的咨询"});

    // Kept across restarts for a day after each start; an earlier version's keys (the day they
    // were announced on first) are read as today's.
    const auto file = test::home() / "state/reminders.json";
    // Three more keys join the valid ones. R-0 started 25 hours ago and is dropped, and "soon" is
    // no start time, so that key goes too. The key with a day in front loses this prefix and is
    // kept, since its start is one hour old; the 2020 date plays no part.
    std::set<std::string> stored = announced;
    stored.insert("id:R-0/" + std::to_string(static_cast<long long>(ms(kNow - 25h))));
    stored.insert("2020-01-01/id:R-1/" + std::to_string(static_cast<long long>(ms(kNow - 1h))));
    stored.insert("id:R-2/soon");
    ASSERT_TRUE(storeAnnounced(file, stored));
    std::set<std::string> expected = announced;
    expected.insert("id:R-1/" + std::to_string(static_cast<long long>(ms(kNow - 1h))));
    EXPECT_EQ(loadAnnounced(file, kNow), expected);
    test::writeFile(file, "{\"announced\": [7, \"x\"");
    EXPECT_TRUE(loadAnnounced(file, kNow).empty()) << "a torn file";
}

// A session the studio lists in two days' answers (yesterday's before midnight, today's after)
// is announced once.
TEST(SessionReminders, ASessionListedOnBothSidesOfMidnightIsAnnouncedOnce) {
    // The same row is seen 8 minutes before its start on one day and 4 minutes before it on the
    // next. The two answers differ in their date but yield the same key, so the second plan is
    // empty. A key that included the day would announce the session twice.
    const Clock::time_point midnight = nextLocalMidnight(kNow);
    const Clock::time_point before = midnight - 3min, after = midnight + 1min;
    const json row = session("R-0", midnight + 5min);
    const auto answer = [&](Clock::time_point at) {
        return ScheduleEntry{at,
                             json{{"loggedIn", true},
                                  {"date", localDateText(at)},
                                  {"count", 1},
                                  {"sessions", json::array({row})}},
                             false, std::nullopt};
    };
    const auto first = planReminders(answer(before), before, 10min, false, {});
    ASSERT_EQ(titles(first), std::vector<std::string>{"8 分钟后：张* 的咨询"});
    std::set<std::string> announced{first.due[0].key};
    EXPECT_TRUE(stillRemembered(first.due[0].key, after));
    EXPECT_TRUE(planReminders(answer(after), after, 10min, false, announced).due.empty());
}

// The studio's texts reach a reminder as one short line each, whatever they hold: control
// characters and line breaks become a space, a long text is cut, bidirectional controls are
// isolated so they cannot turn "N 分钟后：" or " 的咨询" around, and markup stays text (escaping
// it is the sender's, who knows whether the service reads markup).
TEST(SessionReminders, TheStudiosTextsStayOneShortLineOfTheirOwn) {
    // One limit is 40 characters with the ellipsis counted in: 42 characters become 39 and the
    // ellipsis. Clock texts are cut in the same way at 20, which leaves 19 of their own.
    const std::string forty(40, 'x');
    const struct {
        const char* what;
        std::string name, start, end;
        std::string title, body;
    } cases[] = {
        {"markup and entities stay as they are", "<b>王</b>&amp;", "<i>09:00</i>", "<b>10:00</b>&",
         "5 分钟后：<b>王</b>&amp; 的咨询", "<i>09:00</i>\u2013<b>10:00</b>&"},
        {"line breaks and tabs become one space", "张\n\n三\t", "09:00\r\n", "\x1b[31m10:00",
         "5 分钟后：张 三 的咨询", "09:00\u2013[31m10:00"},
        {"a long time is cut to twenty", "王", "<a href=\"https://e.x/b\">09:00</a>", "10:00",
         "5 分钟后：王 的咨询", "<a href=\"https://e.\u2026\u201310:00"},
        {"a long name is cut to forty characters", forty + "yz", "09:00", "10:00",
         "5 分钟后：" + forty.substr(0, 39) + "\u2026 的咨询", "09:00\u201310:00"},
        {"a right-to-left override is isolated", "\u202e三张", "09:00", "10:00\u200f",
         "5 分钟后：\u2068\u202e三张\u2069 的咨询", "09:00\u2013\u206810:00\u200f\u2069"},
        {"a name of controls alone is no name", "\n\t\x7f", "", "", "5 分钟后：来访者的咨询",
         "\u2013"},
        {"bytes that are not UTF-8 are replaced", "\xff王", "09:00", "10:00",
         "5 分钟后：\ufffd王 的咨询", "09:00\u201310:00"},
    };
    // The start is 5 minutes ahead in each case, so the title differs just in the name. Isolating
    // marks appear around a text that holds direction controls and nowhere else; a name that is
    // empty after cleaning counts as missing.
    for (const auto& c : cases) {
        json row = session("R-1", kNow + 5min);
        row["name"] = c.name;
        row["start"] = c.start;
        row["end"] = c.end;
        const auto plan = planReminders(entryOf(json::array({row})), kNow, 10min, false, {});
        // Guards the access to the first reminder below.
        ASSERT_EQ(plan.due.size(), 1u) << c.what;
        EXPECT_EQ(plan.due[0].title, c.title) << c.what;
        EXPECT_EQ(plan.due[0].body, c.body) << c.what;
    }
}

} // namespace
} // namespace tavu
