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
    const Placements placed{{"TaVuSchedule", WidgetPosition{-20, 640}},
                            {"TaVuCount", std::nullopt},
                            {"TaVuCount", WidgetPosition{0, 0}}};
    EXPECT_EQ(parsePlacements(placementsText(placed)), placed);
    EXPECT_EQ(parsePlacements(placementsText({})), Placements{}) << "all removed stays so";

    struct Case {
        const char* name;
        const char* text;
        std::optional<Placements> placements;
    };
    const Case cases[] = {
        {"not JSON", "{\"widgets\": [", std::nullopt},
        {"empty", "", std::nullopt},
        {"no list", R"({"kinds": []})", std::nullopt},
        {"list of another type", R"({"widgets": {}})", std::nullopt},
        {"unknown kind and non-object skipped",
         R"({"widgets": [{"kind": "Weather"}, 7, {"kind": "TaVuCount"}]})",
         Placements{{"TaVuCount", std::nullopt}}},
        {"half a position, text or fraction, far off-screen: skipped",
         R"({"widgets": [{"kind": "TaVuCount", "x": 5}, {"kind": "TaVuCount", "x": "1", "y": 2},
                         {"kind": "TaVuCount", "x": 1.5, "y": 2},
                         {"kind": "TaVuCount", "x": 1e12, "y": 2},
                         {"kind": "TaVuSchedule", "x": 5, "y": 6}]})",
         Placements{{"TaVuSchedule", WidgetPosition{5, 6}}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parsePlacements(c.text), c.placements) << c.name;

    const fs::path file = test::home() / "state/widgets.json";
    EXPECT_EQ(loadPlacements(file), firstStartPlacements()) << "missing";
    test::writeFile(file, "{\"widgets\": [{\"kind\": \"TaVu");
    EXPECT_EQ(loadPlacements(file), firstStartPlacements()) << "torn";
    ASSERT_TRUE(storePlacements(file, placed));
    EXPECT_EQ(loadPlacements(file), placed);
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

// The package's entry is in a system directory; the user's own entry overrides it.
TEST(Autostart, TheUsersEntryTurnsThePackagesOnAndOff) {
    const fs::path userEntry =
        fs::path(std::getenv("XDG_CONFIG_HOME")) / "autostart" / Autostart::entryName;
    const fs::path program = "/opt/朗序 \"tavu\"/bin/tavu-widgets";
    const fs::path system = test::home() / "etc-xdg";
    g_setenv("XDG_CONFIG_DIRS", system.c_str(), TRUE);

    EXPECT_FALSE(Autostart::enabled()) << "nothing installed";
    ASSERT_TRUE(Autostart::setEnabled(true, program));
    EXPECT_TRUE(Autostart::enabled());
    const std::string entry = test::readFile(userEntry);
    EXPECT_NE(entry.find("Exec=\"/opt/朗序 \\\\\"tavu\\\\\"/bin/tavu-widgets\"\n"),
              std::string::npos)
        << entry;
    ASSERT_TRUE(Autostart::setEnabled(false, program));
    EXPECT_FALSE(fs::exists(userEntry)) << "without a package entry, off removes the user's";
    EXPECT_FALSE(Autostart::enabled());

    test::writeFile(system / "autostart" / Autostart::entryName,
                    Autostart::entryText("/usr/bin/tavu-widgets", false));
    EXPECT_TRUE(Autostart::enabled()) << "the package's entry starts them";
    ASSERT_TRUE(Autostart::setEnabled(false, program));
    EXPECT_FALSE(Autostart::enabled());
    EXPECT_FALSE(Autostart::entryStarts(test::readFile(userEntry)));
    ASSERT_TRUE(Autostart::setEnabled(true, program));
    EXPECT_TRUE(Autostart::enabled());

    struct Case {
        const char* text;
        bool starts;
    };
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
