#include "preferences.h"
#include "test_environment.h"

#include <gtest/gtest.h>

namespace tavu {
namespace {

TEST(KeyFilePreferences, TwoInstancesKeepEachOthersKeys) {
    const auto file = test::home() / "config/tavu/preferences.ini";
    {
        KeyFilePreferences first(file);
        KeyFilePreferences second(file);
        first.set("tavu.serverURL", "https://studio.example");
        second.set("tavu.zoomLevel", "1.2");
        second.set("tavu.serverURL", "https://other.example");
        first.set("tavu.microphonePermission", "granted");
        // What an instance was told is what it answers, written or not.
        EXPECT_EQ(first.text("tavu.serverURL"), "https://studio.example");
    }
    const KeyFilePreferences fresh(file);
    EXPECT_EQ(fresh.text("tavu.zoomLevel"), "1.2");
    EXPECT_EQ(fresh.text("tavu.microphonePermission"), "granted");
    // The file has each key as its instance last wrote it (first's server was written before
    // second's, or second's write took it: one of the two, never a file without it).
    EXPECT_TRUE(fresh.text("tavu.serverURL") == "https://studio.example" ||
                fresh.text("tavu.serverURL") == "https://other.example");
}

TEST(KeyFilePreferences, ABurstOfChangesIsOnDiskOnceTheObjectHasGone) {
    const auto file = test::home() / "burst/preferences.ini";
    {
        KeyFilePreferences preferences(file);
        for (int notch = 0; notch < 1000; ++notch)
            preferences.set("tavu.zoomLevel", std::to_string(notch));
        preferences.set("tavu.windowMaximized", "true");
        EXPECT_EQ(preferences.text("tavu.zoomLevel"), "999");
    }
    const KeyFilePreferences fresh(file);
    EXPECT_EQ(fresh.text("tavu.zoomLevel"), "999");
    EXPECT_EQ(fresh.text("tavu.windowMaximized"), "true");
}

TEST(KeyFilePreferences, AnUnreadableFileStartsEmptyAndIsReplacedOnTheFirstChange) {
    const auto file = test::home() / "preferences.ini";
    test::writeFile(file, "\x01not a key file[[[");
    {
        KeyFilePreferences preferences(file);
        EXPECT_EQ(preferences.string("tavu.serverURL"), std::nullopt);
        preferences.set("tavu.serverURL", "https://studio.example");
    }
    EXPECT_EQ(KeyFilePreferences(file).text("tavu.serverURL"), "https://studio.example");
}

} // namespace
} // namespace tavu
