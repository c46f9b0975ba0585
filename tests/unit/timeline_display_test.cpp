#include "timeline_display.h"

#include "timelines.h"

#include <gtest/gtest.h>

namespace tavu {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::system_clock;

using test::t0;
using test::timelineAt;

TEST(TimelineDisplay, DueEntryWakeAndReload) {
    struct Case {
        const char* name;
        std::vector<int> entries;
        int reload;
        int now;                // minutes after t0
        std::optional<int> due; // the due entry's minute
        int wake;               // minutes after t0
        bool reloadDue;
    };
    const Case cases[] = {
        {"before the first entry the first is shown", {10, 20}, 15, 5, 10, 10, false},
        {"on an entry's instant it is due", {0, 20, 40}, 15, 20, 20, 20, true},
        {"between entries the earlier one", {0, 20, 40}, 60, 30, 20, 40, false},
        {"the reload comes before the next entry", {0, 20, 40}, 10, 5, 0, 10, false},
        {"after the last entry the reload is the wake", {0, 20}, 90, 50, 20, 90, false},
        {"a reload in the past wakes at once and reloads", {0}, 10, 30, 0, 30, true},
        {"equal instants: the later in order is due", {0, 5, 5}, 60, 5, 5, 60, false},
        {"an empty timeline shows nothing", {}, 15, 5, std::nullopt, 15, false},
    };
    for (const auto& c : cases) {
        const Timeline timeline = timelineAt(c.entries, c.reload);
        const auto now = t0 + std::chrono::minutes(c.now);
        const auto due = dueEntry(timeline, now);
        ASSERT_EQ(due.has_value(), c.due.has_value()) << c.name;
        if (due) {
            EXPECT_EQ(due->date, t0 + std::chrono::minutes(*c.due)) << c.name;
        }
        EXPECT_EQ(nextWake(timeline, now), t0 + std::chrono::minutes(c.wake)) << c.name;
        EXPECT_EQ(reloadIsDue(timeline, now), c.reloadDue) << c.name;
    }
}

// The host sleeps until a little after the wake-up, but checks the wall clock at least once a
// minute: after a suspend or a change of the clock, the wake-up is at most a minute late.
TEST(TimelineDisplay, WakeDelayIsCappedAtAMinute) {
    using std::chrono::milliseconds;
    const struct {
        const char* name;
        Clock::duration untilDue;
        milliseconds delay;
    } cases[] = {
        {"soon", 5s, 5020ms},
        {"a part of a millisecond rounds up", std::chrono::microseconds(1500), 22ms},
        {"due now", 0s, 20ms},
        {"already past (the clock was set forward)", -3h, 20ms},
        {"a quarter of an hour away", 15min, 60'000ms},
        {"just under the cap", 59'980ms, 60'000ms},
    };
    for (const auto& c : cases)
        EXPECT_EQ(wakeDelay(t0 + c.untilDue, t0), c.delay) << c.name;
}

TEST(TimelineDisplay, ClickOpensTheLinkUnderItOrTheWidgetUrl) {
    CardLayout layout;
    layout.links = {{{10, 10, 50, 20}, "tavu://record/A"}, {{10, 40, 50, 20}, "tavu://booking"}};
    const struct {
        double x, y;
        const char* url;
    } clicks[] = {
        {10, 10, "tavu://record/A"}, // a link's top-left corner is inside
        {59.9, 29.9, "tavu://record/A"}, {60, 10, "tavu://schedule"}, // its right edge is outside
        {30, 35, "tavu://schedule"},                                  // between the links
        {30, 45, "tavu://booking"},      {-1, -1, "tavu://schedule"},
    };
    for (const auto& click : clicks)
        EXPECT_EQ(urlAt(layout, "tavu://schedule", click.x, click.y), click.url)
            << click.x << "," << click.y;
}

} // namespace
} // namespace tavu
