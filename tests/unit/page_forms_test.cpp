// The page's form rules (www/js/forms.js) on a bare JavaScriptCore context: the time a
// counsellor types, and which booked session a new booking runs into.
#include "javascript_context.h"
#include "test_environment.h"

#include <gtest/gtest.h>

namespace tavu {
namespace {

class PageFormsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::string script = test::readFile(TAVU_SOURCE_DIR "/www/js/forms.js");
        ASSERT_FALSE(script.empty());
        // Only what the file touches as it loads: the page's document is not needed here.
        context.run("var window = globalThis; var document = { addEventListener() {} };");
        ASSERT_EQ(context.run(script), "undefined");
    }
    test::JavaScriptContext context;
};

TEST_F(PageFormsTest, TimesAreTakenAsCounsellorsTypeThem) {
    const std::pair<const char*, const char*> cases[] = {
        {"2200", "22:00"},   {"22:00", "22:00"}, {"9:30", "09:30"}, {"930", "09:30"},
        {"0930", "09:30"},   {"22", "22:00"},    {"7", "07:00"},    {" 8:05 ", "08:05"},
        {"22：10", "22:10"}, {"22.10", "22:10"}, {"0000", "00:00"}, {"2359", "23:59"},
        {"2400", ""},        {"2260", ""},       {"abc", ""},       {"", ""},
        {"22:0", ""},        {"12345", ""},      {"-1", ""},        {"22:00:00", ""},
    };
    for (const auto& [typed, taken] : cases)
        EXPECT_EQ(context.run(std::string("TavuForms.clockTime('") + typed + "')"),
                  std::string("\"") + taken + "\"")
            << typed;
}

// The day holds 09:00–09:50 and 23:00–00:20 (after midnight).
TEST_F(PageFormsTest, ABookingRunsIntoTheSessionItsSlotOverlaps) {
    context.run("var day = [{start:'09:00', end:'09:50', name:'甲'},"
                "{start:'23:00', end:'00:20', name:'乙'}, {start:'bad', end:'', name:'丙'}];");
    const struct {
        const char* start;
        int minutes;
        const char* clash;
    } cases[] = {
        {"08:10", 50, "null"}, // ends as the session starts
        {"08:11", 50, "\"甲\""},  {"09:20", 10, "\"甲\""},
        {"08:00", 240, "\"甲\""}, {"09:50", 50, "null"}, // starts as the session ends
        {"23:10", 50, "\"乙\""},  {"22:30", 31, "\"乙\""},
        {"22:30", 30, "null"},    {"12:00", 50, "null"},
    };
    for (const auto& [start, minutes, clash] : cases)
        EXPECT_EQ(context.run(std::string("(TavuForms.overlapping(day, '") + start + "', " +
                              std::to_string(minutes) + ") || {}).name ?? null"),
                  clash)
            << start << " for " << minutes;
}

} // namespace
} // namespace tavu
