/*
 * These tests check how widget placements are written and read back, where new and displaced cards
 * land, which monitor reports are accepted, and how the login entry is switched. Most cases sit in
 * tables whose first field is printed on failure, so a new case is usually one new row. The
 * file-based checks share paths below the test home directory and run as sequences: a later
 * expectation depends on what the earlier steps wrote.
 */
#include "autostart.h"
#include "test_environment.h"
#include "widget_placements.h"

#include <glib.h>
#include <gtest/gtest.h>

namespace tavu {
namespace {

namespace fs = std::filesystem;
using Placements = std::vector<WidgetPlacement>;

TEST(WidgetPlacements, FileTextRoundTripsAndBadFilesMeanAFirstStart) {
    // The sample holds a negative coordinate, a widget without a position, two widgets of one kind
    // and a reminder lead, so the round trip fails if any of these is dropped, merged or
    // reordered.
    const StoredWidgets placed{{{"TaVuSchedule", WidgetPosition{-20, 640}},
                                {"TaVuCount", std::nullopt},
                                {"TaVuCount", WidgetPosition{0, 0}}},
                               5};
    EXPECT_EQ(parsePlacements(placementsText(placed)), placed);
    // An empty list has to parse as a value, not as nullopt: nullopt stands for an unreadable
    // file, and that would bring the first-start widgets back after the user removed them all.
    EXPECT_EQ(parsePlacements(placementsText({})), StoredWidgets{}) << "all removed stays so";

    struct Case {
        const char* name;
        std::string text;
        std::optional<Placements> placements;
        // The default lets rows that don't concern the lead leave it out and still expect none.
        std::optional<int> reminderMinutes = std::nullopt;
    };
    // Only broken JSON or a missing or mistyped list gives nullopt; a bad entry is dropped alone
    // and its neighbours are kept. A bad position drops its entry instead of leaving it without a
    // position. Coordinates run from -32000 to 32000 inclusive, so 32001 fails. The two 64-bit
    // extremes need a range check before any narrowing: cut to 32 bits they would become -1 and 0,
    // which look valid.
    const Case cases[] = {
        {"not JSON", "{\"widgets\": [", std::nullopt},
        {"empty", "", std::nullopt},
        {"no list", R"({"kinds": []})", std::nullopt},
        {"list of another type", R"({"widgets": {}})", std::nullopt},
        {"unknown kind and non-object skipped",
         R"({"widgets": [{"kind": "Weather"}, 7, {"kind": "TaVuCount"}]})",
         Placements{{"TaVuCount", std::nullopt}}},
        {"half a position, text or fraction, off any screen: skipped",
         R"({"widgets": [{"kind": "TaVuCount", "x": 5}, {"kind": "TaVuCount", "x": "1", "y": 2},
                         {"kind": "TaVuCount", "x": 1.5, "y": 2},
                         {"kind": "TaVuCount", "x": 1e12, "y": 2},
                         {"kind": "TaVuCount", "x": -100000, "y": -100000},
                         {"kind": "TaVuCount", "x": 100000, "y": 100000},
                         {"kind": "TaVuCount", "x": 32001, "y": 0},
                         {"kind": "TaVuCount", "x": 18446744073709551615, "y": 0},
                         {"kind": "TaVuCount", "x": -9223372036854775808, "y": 0},
                         {"kind": "TaVuSchedule", "x": 5, "y": 6},
                         {"kind": "TaVuSchedule", "x": -32000, "y": 32000}]})",
         Placements{{"TaVuSchedule", WidgetPosition{5, 6}},
                    {"TaVuSchedule", WidgetPosition{-32000, 32000}}}},
        {"a lead of the menu's", R"({"widgets": [], "reminderMinutes": 0})", Placements{}, 0},
        {"any other lead is none", R"({"widgets": [], "reminderMinutes": 7})", Placements{}},
        {"a lead as text is none", R"({"widgets": [], "reminderMinutes": "5"})", Placements{}},
    };
    for (const auto& c : cases) {
        const auto parsed = parsePlacements(c.text);
        // The assertion leaves the test on a mismatch, so past it both optionals are either set or
        // empty and the dereferences below are valid.
        ASSERT_EQ(parsed.has_value(), c.placements.has_value()) << c.name;
        if (!parsed)
            continue;
        EXPECT_EQ(parsed->widgets, *c.placements) << c.name;
        EXPECT_EQ(parsed->reminderMinutes, c.reminderMinutes) << c.name;
    }

    // The first load expects no file, so it has to come before the write that follows.
    const fs::path file = test::home() / "state/widgets.json";
    EXPECT_EQ(loadPlacements(file).widgets, firstStartPlacements()) << "missing";
    // The text stops inside a string, as an interrupted write might leave it; loading falls back
    // to the first-start set instead of failing.
    test::writeFile(file, "{\"widgets\": [{\"kind\": \"TaVu");
    EXPECT_EQ(loadPlacements(file).widgets, firstStartPlacements()) << "torn";
    // Storing also has to replace the torn file that is still in place here.
    ASSERT_TRUE(storePlacements(file, placed));
    EXPECT_EQ(loadPlacements(file), placed);
    // The mask removes the set-id and sticky bits, leaving exactly read and write for the owner
    // (0600).
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

// A valid file of many placements (far more than are shown) is read whole up to 1 MiB.
TEST(WidgetPlacements, LargeFilesAreReadUpToTheirLimit) {
    const fs::path file = test::home() / "state/widgets.json";
    const WidgetPlacement entry{"TaVuCount", WidgetPosition{31999, -31999}};
    StoredWidgets many{{entry}};
    // This size already includes one entry, so n entries take base + (n - 1) * each bytes.
    const std::size_t base = placementsText(many).size();
    many.widgets.push_back(entry);
    // The growth from a second entry is its text plus its separator, which the first entry's size
    // alone would not show.
    const std::size_t each = placementsText(many).size() - base;
    // As many as fit under the limit, with room for a few more.
    many.widgets.resize((kLargestPlacementsFile - 200 - base) / each, entry);
    ASSERT_TRUE(storePlacements(file, many));
    // This guards the test itself: the file must be larger than 64 KiB, or the next check would
    // say nothing about large files.
    EXPECT_GT(fs::file_size(file), std::size_t{64} << 10);
    EXPECT_EQ(loadPlacements(file), many);
    // The resize leaves less than 200 + 2 * each bytes spare, so twenty more entries of this
    // length are sure to pass the limit.
    for (int i = 0; i < 20; ++i)
        many.widgets.push_back({"TaVuCount", WidgetPosition{31999, -31999}});
    // Writing has no such limit: the store succeeds, and it is the load that refuses the file
    // whole instead of keeping the entries that fit.
    ASSERT_TRUE(storePlacements(file, many));
    EXPECT_EQ(loadPlacements(file).widgets, firstStartPlacements()) << "past the limit";
}

TEST(WidgetPlacements, NewWidgetsStackAtTheTopRightOfTheWorkArea) {
    const ScreenArea area{0, 30, 1280, 770}; // a panel of 30 at the top
    struct Case {
        const char* name;
        std::vector<ScreenArea> taken;
        WidgetPosition expected;
    };
    // The gap is 16 on every side. The first 364 by 220 card lands at x = 1280 - 16 - 364 = 900
    // and y = 30 + 16 = 46. Below a card ending at 46 + 170 = 216 the next y is 232. In the full
    // column the second card ends at 792, so y would be 808, past the area's bottom at 800, and x
    // moves left to 520. With no room anywhere the first place is used again, overlapping.
    const Case cases[] = {
        {"first", {}, {1280 - 16 - 364, 46}},
        {"below the count card", {{1280 - 16 - 170, 46, 170, 170}}, {1280 - 16 - 364, 232}},
        {"a widget elsewhere is no matter", {{0, 46, 364, 220}}, {1280 - 16 - 364, 46}},
        {"the column full: the next to the left",
         {{900, 46, 364, 370}, {900, 432, 364, 360}},
         {900 - 16 - 364, 46}},
        {"every column full: the top-right corner", {{0, 0, 1280, 800}}, {900, 46}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(freePlace(area, 364, 220, c.taken), c.expected) << c.name;
}

TEST(WidgetPlacements, StoredPlacesAreBroughtOntoTheVisibleAreas) {
    const std::vector<ScreenArea> two{{0, 0, 1280, 800}, {1280, 0, 1920, 1080}};
    struct Case {
        const char* name;
        WidgetPosition stored;
        std::vector<ScreenArea> areas;
        WidgetPosition expected;
    };
    // The whole 364 by 220 card must fit, not just its corner, so on the first monitor x is at
    // most 916 and y at most 580. For the gap case, reaching the first monitor means moving 84
    // across and 320 up, the second 280 across and 40 up, so the second wins. Without any area the
    // stored position is returned unchanged.
    const Case cases[] = {
        {"inside stays", {100, 100}, two, {100, 100}},
        {"on the second monitor stays", {2500, 800}, two, {2500, 800}},
        {"the second monitor unplugged", {3000, 800}, {two[0]}, {1280 - 364, 800 - 220}},
        {"far above and left", {-32000, -32000}, two, {0, 0}},
        {"a sliver past the right edge", {2400, 100}, {two[0]}, {1280 - 364, 100}},
        {"in the gap below the smaller monitor: onto the nearer", {1000, 900}, two, {1280, 860}},
        {"no monitor known", {5, 5}, {}, {5, 5}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(clampedToAreas(c.stored, 364, 220, c.areas), c.expected) << c.name;
}

// What a desktop's helper reports; anything but rectangles is refused whole.
TEST(WidgetPlacements, WorkAreasAreReadFromTheDesktopsReport) {
    // The string starts with one rectangle and the loop adds sixteen; each has an acceptable shape
    // and range, so the row tests their number.
    std::string seventeen = "[[0,0,10,10]";
    for (int monitor = 1; monitor < 17; ++monitor)
        seventeen += ",[0,0,10,10]";
    seventeen += "]";
    struct Case {
        const char* name;
        std::string text;
        std::optional<std::vector<ScreenArea>> expected;
    };
    // An empty list is a valid report and differs from nullopt. Positions may be negative, down to
    // -32000, while width and height run from 1 to 32000. The huge numbers cover values that
    // overflow int, signed 64-bit or both.
    const Case cases[] = {
        {"two monitors", "[[0,32,1280,768],[1280,0,1920,1080]]",
         std::vector<ScreenArea>{{0, 32, 1280, 768}, {1280, 0, 1920, 1080}}},
        {"left of the primary", "[[-1920,0,1920,1080]]",
         std::vector<ScreenArea>{{-1920, 0, 1920, 1080}}},
        {"no monitor", "[]", std::vector<ScreenArea>{}},
        {"not JSON", "[[0,0,1280", std::nullopt},
        {"an object", R"({"x":0})", std::nullopt},
        {"three numbers", "[[0,0,1280]]", std::nullopt},
        {"a fraction", "[[0,0,1280.5,800]]", std::nullopt},
        {"a text", R"([["0",0,1280,800]])", std::nullopt},
        {"no width", "[[0,0,0,800]]", std::nullopt},
        {"far away", "[[0,0,1280,40000]]", std::nullopt},
        {"beyond int", "[[0,0,1280,99999999999]]", std::nullopt},
        {"at the limits", "[[-32000,32000,32000,1]]",
         std::vector<ScreenArea>{{-32000, 32000, 32000, 1}}},
        {"just past a limit", "[[-32001,0,10,10]]", std::nullopt},
        {"the least 64-bit integer", "[[-9223372036854775808,0,1280,800]]", std::nullopt},
        {"one past the largest signed", "[[9223372036854775808,0,1280,800]]", std::nullopt},
        {"the largest unsigned", "[[0,0,18446744073709551615,800]]", std::nullopt},
        {"the least int", "[[-2147483648,0,1280,800]]", std::nullopt},
        {"seventeen monitors", seventeen, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseWorkAreas(c.text), c.expected) << c.name;
}

// The package's entry is in a system directory; the user's own entry overrides it.
TEST(Autostart, TheUsersEntryTurnsThePackagesOnAndOff) {
    // The variable must be set before this line, since a path can't be built from a null pointer.
    const fs::path userEntry =
        fs::path(std::getenv("XDG_CONFIG_HOME")) / "autostart" / Autostart::entryName;
    // The space, the quotes and the non-ASCII letters exercise the escaping checked below.
    const fs::path program = "/opt/朗序 \"tavu\"/bin/tavu-widgets";
    const fs::path system = test::home() / "etc-xdg";
    // Pointing the system directories at the test's own, before the first query, keeps an entry
    // installed on the machine from changing the results.
    g_setenv("XDG_CONFIG_DIRS", system.c_str(), TRUE);

    EXPECT_FALSE(Autostart::enabled()) << "nothing installed";
    ASSERT_TRUE(Autostart::setEnabled(true, program));
    EXPECT_TRUE(Autostart::enabled());
    const std::string entry = test::readFile(userEntry);
    // Two layers of escaping meet here: Exec quoting turns a quote into backslash and quote, and
    // the key file's string escaping then doubles the backslash. The file thus holds two
    // backslashes before each inner quote.
    EXPECT_NE(entry.find("Exec=\"/opt/朗序 \\\\\"tavu\\\\\"/bin/tavu-widgets\"\n"),
              std::string::npos)
        << entry;
    ASSERT_TRUE(Autostart::setEnabled(false, program));
    EXPECT_FALSE(fs::exists(userEntry)) << "without a package entry, off removes the user's";
    EXPECT_FALSE(Autostart::enabled());

    // From here on a system entry exists, so switching off can no longer work by deleting the
    // user's file.
    test::writeFile(system / "autostart" / Autostart::entryName,
                    Autostart::entryText("/usr/bin/tavu-widgets", false));
    EXPECT_TRUE(Autostart::enabled()) << "the package's entry starts them";
    ASSERT_TRUE(Autostart::setEnabled(false, program));
    EXPECT_FALSE(Autostart::enabled());
    // The user's entry has to exist and say that it doesn't start, because without it the
    // package's entry would apply again.
    EXPECT_FALSE(Autostart::entryStarts(test::readFile(userEntry)));
    ASSERT_TRUE(Autostart::setEnabled(true, program));
    EXPECT_TRUE(Autostart::enabled());

    struct Case {
        const char* text;
        bool starts;
    };
    // An entry starts only with a readable Desktop Entry group, and either of the two switch-off
    // keys is enough to stop it. Text that can't be parsed counts as not starting.
    const Case cases[] = {
        {"[Desktop Entry]\nExec=x\n", true},
        {"[Desktop Entry]\nExec=x\nHidden=true\n", false},
        {"[Desktop Entry]\nExec=x\nX-GNOME-Autostart-enabled=false\n", false},
        {"[Other]\nExec=x\n", false},
        {"not a key file", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Autostart::entryStarts(c.text), c.starts) << c.text;
}

} // namespace
} // namespace tavu
