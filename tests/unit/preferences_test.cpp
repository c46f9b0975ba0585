/*
 * Checks that settings go in and come out as text, with unfit values refused, and that the files
 * of earlier versions are taken over once. The tests work on in-memory stores from
 * memoryPreferences(). Those for the migration write a key file and a widget file, run
 * Settings::migrateEarlierFiles on the store, then look at both results: the values now in the
 * store and the files renamed with .migrated. string() serves where an unset key must show as
 * nullopt.
 */
#include "preferences.h"
#include "settings.h"
#include "test_environment.h"
#include "widget_data.h"

#include <filesystem>

#include <gtest/gtest.h>
#define G_SETTINGS_ENABLE_BACKEND
#include <gio/gsettingsbackend.h>

namespace tavu {
namespace {

namespace fs = std::filesystem;

// A settings store of the test's own, in memory.
SettingsPreferences memoryPreferences() {
    // A new backend for each call, so what one store is given does not show in another. The local
    // pointer ends with this function, so the settings object handed back has to keep the backend
    // alive itself.
    const GObjectPtr<GSettingsBackend> backend(g_memory_settings_backend_new());
    return SettingsPreferences(Settings::open(backend.get()));
}

TEST(SettingsPreferences, ValuesKeepTheirTypeAndTextsTheKeysCannotTakeAreRefused) {
    struct Case {
        const char* name;
        const char* text;
        std::optional<std::string> stored; // nullopt: refused, the key stays unset
    };
    const Case cases[] = {
        {"tavu.serverURL", "https://studio.example", "https://studio.example"},
        {"tavu.saveFolder", "/home/a/文档", "/home/a/文档"},
        {"tavu.windowWidth", "1100", "1100"},
        {"tavu.windowWidth", "wide", std::nullopt},
        {"tavu.windowWidth", "20000", std::nullopt}, // beyond any screen
        {"tavu.windowWidth", "-5", std::nullopt},
        {"tavu.windowMaximized", "true", "true"},
        {"tavu.windowMaximized", "yes", std::nullopt},
        {"tavu.zoomLevel", "1.1", "1.1"},
        {"tavu.zoomLevel", "9", std::nullopt},
        {"tavu.zoomLevel", "nan", std::nullopt},
        {"tavu.microphonePermission", "granted", "granted"},
        {"tavu.microphonePermission", "always", std::nullopt},
        {"tavu.somethingElse", "1", std::nullopt},
    };
    for (const auto& c : cases) {
        // A fresh store for each row: tavu.windowWidth comes up four times, and the 1100 of its
        // first row would otherwise still be there when "wide" is refused.
        auto preferences = memoryPreferences();
        EXPECT_EQ(preferences.string(c.name), std::nullopt) << c.name << " starts unset";
        preferences.set(c.name, c.text);
        EXPECT_EQ(preferences.string(c.name), c.stored) << c.name << " = " << c.text;
    }
}

TEST(SettingsPreferences, AValueSetToTheDefaultCountsAsSet) {
    auto preferences = memoryPreferences();
    // The default is the empty string, yet string() has to give it back as a value; nullopt would
    // mean that the key was never set.
    preferences.set("tavu.bundledServerURL", "");
    EXPECT_EQ(preferences.string("tavu.bundledServerURL"), "");
}

// The earlier versions' files, read once into the settings and set aside.
class SettingsMigration : public ::testing::Test {
  protected:
    SettingsPreferences preferences = memoryPreferences();
    const fs::path keyFile = fs::path(g_get_user_config_dir()) / "tavu/preferences.ini";
    fs::path widgetSettings() const { return *WidgetData::container() / "widget-settings.json"; }
    // An unset key reads as its default here, so false alone does not tell whether the user made a
    // choice.
    bool hideNames() const { return g_settings_get_boolean(preferences.settings(), "hide-names"); }
};

TEST_F(SettingsMigration, EveryKeyOfTheKeyFileAndTheWidgetsFileIsCarriedOver) {
    test::writeFile(keyFile, "[Preferences]\n"
                             "tavu.serverURL=https://studio.example:8443\n"
                             "tavu.bundledServerURL=https://bundled.example\n"
                             "tavu.previousServerURL=https://old.example\n"
                             "tavu.windowWidth=1100\n"
                             "tavu.windowHeight=700\n"
                             "tavu.windowMaximized=true\n"
                             "tavu.zoomLevel=1.33\n"
                             "tavu.microphonePermission=denied\n"
                             "tavu.saveFolder=/home/a/导出\n");
    ASSERT_TRUE(WidgetData::write({{"hideNames", true}}, "widget-settings.json"));
    Settings::migrateEarlierFiles(preferences.settings());

    // The values reach the store from plain text and must come out as the same text, numbers and
    // flags included: 1.33 stays 1.33.
    for (const auto& [name, value] : std::initializer_list<std::pair<const char*, const char*>>{
             {"tavu.serverURL", "https://studio.example:8443"},
             {"tavu.bundledServerURL", "https://bundled.example"},
             {"tavu.previousServerURL", "https://old.example"},
             {"tavu.windowWidth", "1100"},
             {"tavu.windowHeight", "700"},
             {"tavu.windowMaximized", "true"},
             {"tavu.zoomLevel", "1.33"},
             {"tavu.microphonePermission", "denied"},
             {"tavu.saveFolder", "/home/a/导出"}})
        EXPECT_EQ(preferences.text(name), value) << name;
    EXPECT_TRUE(hideNames());
    // Left beside, renamed: read once, and nothing is lost.
    EXPECT_FALSE(fs::exists(keyFile));
    EXPECT_TRUE(fs::exists(keyFile.string() + ".migrated"));
    EXPECT_FALSE(fs::exists(widgetSettings()));
    EXPECT_TRUE(fs::exists(widgetSettings().string() + ".migrated"));

    // A later start finds nothing to read: what the user has changed since stays.
    preferences.set("tavu.zoomLevel", "0.8");
    Settings::migrateEarlierFiles(preferences.settings());
    EXPECT_EQ(preferences.text("tavu.zoomLevel"), "0.8");
}

TEST_F(SettingsMigration, UnusableValuesAreLeftOutAndSetOnesKept) {
    preferences.set("tavu.serverURL", "https://kept.example");
    // This equals the key's default but still counts as a choice. The migration has to ask whether
    // the key is set, not whether it differs from the default, or the true in the widget file
    // would win.
    g_settings_set_boolean(preferences.settings(), "hide-names", FALSE);
    // One line for each outcome: the server URL is already set and stays, "huge" is no width and
    // is dropped, 1.1 is taken although a bad value stands before it, and the unknown name is
    // passed over.
    test::writeFile(keyFile, "[Preferences]\n"
                             "tavu.serverURL=https://older.example\n"
                             "tavu.windowWidth=huge\n"
                             "tavu.zoomLevel=1.1\n"
                             "tavu.unknown=1\n");
    test::writeFile(widgetSettings(), R"({"hideNames": true})");
    Settings::migrateEarlierFiles(preferences.settings());
    EXPECT_EQ(preferences.text("tavu.serverURL"), "https://kept.example");
    EXPECT_EQ(preferences.string("tavu.windowWidth"), std::nullopt);
    EXPECT_EQ(preferences.text("tavu.zoomLevel"), "1.1");
    EXPECT_FALSE(hideNames()) << "the user's own choice since";
    // Set aside even though some of its values were not taken.
    EXPECT_TRUE(fs::exists(keyFile.string() + ".migrated"));
}

TEST_F(SettingsMigration, AFileThatIsNoKeyFileIsSetAsideAndChangesNothing) {
    test::writeFile(keyFile, "\x01\x02 not a key file [");
    test::writeFile(widgetSettings(), "[1, 2");
    // Neither file can be parsed, the second being JSON that breaks off. Both are renamed all the
    // same, so a later start does not meet them again.
    Settings::migrateEarlierFiles(preferences.settings());
    EXPECT_EQ(preferences.string("tavu.serverURL"), std::nullopt);
    EXPECT_FALSE(hideNames());
    EXPECT_TRUE(fs::exists(keyFile.string() + ".migrated"));
    EXPECT_TRUE(fs::exists(widgetSettings().string() + ".migrated"));
}

} // namespace
} // namespace tavu
