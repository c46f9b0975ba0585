// When the page loads the day again (www/js/schedule_timing.js) on a bare JavaScriptCore
// context: the next reload of the day shown, and the waits after failed loads.
#include "javascript_context.h"
#include "test_environment.h"

#include <gtest/gtest.h>

namespace tavu {
namespace {

class ScheduleTimingTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::string script = test::readFile(TAVU_SOURCE_DIR "/www/js/schedule_timing.js");
        ASSERT_FALSE(script.empty());
        context.run("var window = globalThis;");
        ASSERT_EQ(context.run(script), "undefined");
        // Times of the local day, as the page's clock reads them.
        context.run("var at = (h, m, s = 0) => new Date(2026, 11, 17, h, m, s).getTime();");
    }
    test::JavaScriptContext context;
};

TEST_F(ScheduleTimingTest, TheDayIsLoadedAgainAtTheFirstOfMidnightASessionsEndAndFiveMinutes) {
    const struct {
        const char* name;
        const char* sessions;
        const char* now;
        const char* wait; // milliseconds, as JSON
    } cases[] = {
        {"no session: five minutes", "[]", "at(10, 0)", "300000"},
        {"no list at all", "undefined", "at(10, 0)", "300000"},
        {"midnight comes first", "[]", "at(23, 58)", "120000"},
        {"a session ends first", "[{endEpoch: at(10, 1, 30)}]", "at(10, 0)", "90000"},
        {"the earliest end of several", "[{endEpoch: at(10, 4)}, {endEpoch: at(10, 2)}]",
         "at(10, 0)", "120000"},
        {"an ended session is past", "[{endEpoch: at(9, 50)}]", "at(10, 0)", "300000"},
        {"a session ending after midnight", "[{endEpoch: at(24, 20)}]", "at(23, 59)", "60000"},
        {"never sooner than a second", "[{endEpoch: at(10, 0) + 200}]", "at(10, 0)", "1000"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(context.run(std::string("TavuScheduleTiming.nextReload(") + c.sessions + ", " +
                              c.now + ")"),
                  c.wait)
            << c.name;
}

TEST_F(ScheduleTimingTest, FailedLoadsAreTriedAgainAfterWaitsThatDoubleUpToFiveMinutes) {
    EXPECT_EQ(context.run("var waits = [], wait = 0;"
                          "for (let i = 0; i < 8; i++) waits.push(wait = "
                          "TavuScheduleTiming.retryDelay(wait)); waits"),
              "[5000,10000,20000,40000,80000,160000,300000,300000]");
}

} // namespace
} // namespace tavu
