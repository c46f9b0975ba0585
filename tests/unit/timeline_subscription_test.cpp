/*
 * Checks how a subscription turns reloads, answers and wake-ups into requests and redraws, with
 * every time given by the test. reload() and receive() return whether a request is to go out now,
 * and a request marked as under way holds back further ones until receive() ends it. Once a
 * timeline has arrived, entryAt(), nextWake() and woke() work from it; until then a cached entry
 * may stand in. shown() has to be told when the card was drawn, since woke() compares the entry
 * drawn then with the one due now.
 */
#include "timeline_subscription.h"

#include "timelines.h"

#include <gtest/gtest.h>

namespace tavu {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::system_clock;
using Woken = TimelineSubscription::Woken;

using test::t0;
using test::timelineAt;

// Never two requests at once: "r" asks for a timeline, "a" answers the request under way.
// Each step gives whether a request goes out at that step.
TEST(TimelineSubscription, NeverTwoRequestsAtOnce) {
    struct Case {
        const char* name;
        const char* steps;
        const char* sent; // '1' where a request is sent, '0' where none is
    };
    // "rrara" step by step: the first reload is sent (1), the second is held back (0), the answer
    // releases it (1), a reload during that second request is held back again (0), and its answer
    // releases that one (1).
    const Case cases[] = {
        {"one reload, one request", "ra", "10"},
        {"a reload while one is under way waits for its answer", "rra", "101"},
        {"many reloads meanwhile are one request after the answer", "rrrra", "10001"},
        {"that request too is answered before the next", "rrarra", "101001"},
        {"after an answer without reloads meanwhile nothing goes out", "rara", "1010"},
        {"a reload wanted while the second is under way", "rrara", "10101"},
    };
    // Every case starts with a new subscription, so no request is under way at its first step.
    for (const auto& c : cases) {
        TimelineSubscription subscription;
        std::string sent;
        for (const char* step = c.steps; *step; ++step)
            sent +=
                (*step == 'r' ? subscription.reload() : subscription.receive(timelineAt({0}, 15)))
                    ? '1'
                    : '0';
        EXPECT_EQ(sent, c.sent) << c.name;
    }
}

TEST(TimelineSubscription, TheCachedEntryUntilTheFirstTimeline) {
    // The count of 3 sets the cached entry apart from an empty day, so the comparison below cannot
    // succeed by chance.
    ScheduleDay day;
    day.count = 3;
    const ScheduleEntry cached{t0, day, true, {}};
    TimelineSubscription subscription(cached);
    // The cached entry is dated t0 and still stands an hour later, as nothing has come to replace
    // it.
    EXPECT_EQ(subscription.entryAt(t0 + 1h)->snapshot, cached.snapshot);
    EXPECT_EQ(subscription.nextWake(t0), std::nullopt) << "no wake-up before a timeline";
    EXPECT_EQ(subscription.woke(t0, t0 + 1h), Woken::Sleep);

    // From the first answer on the timeline decides: at minute 25 the entry of minute 20 is due,
    // and the cached one is no longer used.
    subscription.reload();
    subscription.receive(timelineAt({0, 20}, 60));
    EXPECT_EQ(subscription.entryAt(t0 + 25min)->date, t0 + 20min);
    EXPECT_EQ(subscription.received(), 1);
    EXPECT_FALSE(subscription.requesting());
}

TEST(TimelineSubscription, AWakeUpRedrawsOnlyANewEntryAndReloadsWhenDue) {
    struct Case {
        const char* name;
        int shownAt; // minute at which the card was last drawn
        int due;     // the wake-up's due minute
        int wokeAt;  // minute at which it woke
        Woken expected;
    };
    // Entries at 0 and 20, reloading at 60.
    const Case cases[] = {
        {"woke early: the same entry, sleep again", 0, 20, 10, Woken::Sleep},
        {"the next entry has come: redraw", 0, 20, 20, Woken::Redraw},
        {"already drawn: nothing to do", 20, 20, 21, Woken::Sleep},
        {"the reload instant: redraw and ask again", 20, 60, 60, Woken::Reload},
        {"a suspend past the reload: ask again", 0, 20, 90, Woken::Reload},
        {"the reload is due, its wake-up not yet", 20, 70, 61, Woken::Sleep},
    };
    // Two conditions meet here. Waking before its own due minute does nothing, even when the
    // reload is due (due 70, woke at 61, reload at 60). Waking on time asks again if the reload
    // has come, and otherwise redraws only if the entry due differs from the one shown.
    for (const auto& c : cases) {
        TimelineSubscription subscription;
        subscription.reload();
        subscription.receive(timelineAt({0, 20}, 60));
        subscription.shown(t0 + std::chrono::minutes(c.shownAt));
        EXPECT_EQ(subscription.woke(t0 + std::chrono::minutes(c.due),
                                    t0 + std::chrono::minutes(c.wokeAt)),
                  c.expected)
            << c.name;
    }
}

TEST(TimelineSubscription, AnEmptyTimelineNeverFailsAWakeUp) {
    TimelineSubscription subscription;
    subscription.reload();
    subscription.receive(timelineAt({}, 15));
    subscription.shown(t0);
    EXPECT_EQ(subscription.entryAt(t0), std::nullopt);
    // Minute 5 is on time for its wake-up, but there is no entry to draw and the reload is at 15,
    // so it sleeps on.
    EXPECT_EQ(subscription.woke(t0 + 5min, t0 + 5min), Woken::Sleep);
    EXPECT_EQ(subscription.woke(t0 + 15min, t0 + 15min), Woken::Reload);
    ASSERT_TRUE(subscription.nextWake(t0));
    // Without entries the reload is the one instant left to wake for.
    EXPECT_EQ(subscription.nextWake(t0)->due, t0 + 15min);
}

} // namespace
} // namespace tavu
