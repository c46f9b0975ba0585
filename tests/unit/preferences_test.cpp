#include "preferences.h"
#include "test_environment.h"

#include <gtest/gtest.h>

namespace tavu {
namespace {

TEST(KeyFilePreferences, TwoInstancesKeepEachOthersKeys) {
    const auto file = test::home() / "config/tavu/preferences.ini";
    KeyFilePreferences first(file);
    KeyFilePreferences second(file);
    first.set("tavu.serverURL", "https://studio.example");
    second.set("tavu.zoomLevel", "1.2");
    first.set("tavu.microphonePermission", "granted");

    const KeyFilePreferences fresh(file);
    EXPECT_EQ(fresh.text("tavu.serverURL"), "https://studio.example");
    EXPECT_EQ(fresh.text("tavu.zoomLevel"), "1.2");
    EXPECT_EQ(fresh.text("tavu.microphonePermission"), "granted");
    // An instance learns the others' values when it writes.
    EXPECT_EQ(first.text("tavu.zoomLevel"), "1.2");
}

TEST(KeyFilePreferences, AnUnreadableFileStartsEmptyAndIsReplacedOnTheFirstChange) {
    const auto file = test::home() / "preferences.ini";
    test::writeFile(file, "\x01not a key file[[[");
    KeyFilePreferences preferences(file);
    EXPECT_EQ(preferences.string("tavu.serverURL"), std::nullopt);
    preferences.set("tavu.serverURL", "https://studio.example");
    EXPECT_EQ(KeyFilePreferences(file).text("tavu.serverURL"), "https://studio.example");
}

} // namespace
} // namespace tavu
