// The workspace window as GNOME's own apps are: one preferences window, a shortcuts window that
// says each key once in GTK's words, full screen for the page alone, and feedback after a save.
#include "autostart.h"
#include "gobject_ptr.h"
#include "package_paths.h"
#include "preferences.h"
#include "server_configuration.h"
#include "settings.h"
#include "share_sheet.h"
#include "workspace_fixture.h"

#include <set>

#include <adwaita.h>
#include <nlohmann/json.hpp>

namespace tavu {
namespace {

namespace fs = std::filesystem;
using test::findWidget;
using test::runUntil;
using test::shownWindow;

class PreferencesTest : public test::WorkspaceFixture {
  protected:
    GtkWindow* openPreferences() {
        gtk_widget_activate_action(GTK_WIDGET(window), "win.preferences", nullptr);
        EXPECT_TRUE(runUntil([] { return shownWindow<GtkWindow>(ADW_TYPE_PREFERENCES_WINDOW); }));
        return shownWindow<GtkWindow>(ADW_TYPE_PREFERENCES_WINDOW);
    }
};

// The address row keeps what was typed and says why it is refused; a taken address starts
// the page anew with it.
TEST_F(PreferencesTest, TheServerRowChecksTheAddressInPlace) {
    startAndWaitUntilReady();
    GtkWindow* preferences = openPreferences();
    ASSERT_TRUE(preferences);
    auto* row = findWidget<AdwEntryRow>(GTK_WIDGET(preferences), ADW_TYPE_ENTRY_ROW);
    ASSERT_TRUE(row);
    EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(row)), test::kStoredServer);
    // Opened to be read: the address has the focus but is not selected, so a key pressed by
    // chance does not replace it.
    int start = 0, end = 0;
    EXPECT_TRUE(runUntil([&] {
        GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(preferences));
        return focus && gtk_widget_is_ancestor(focus, GTK_WIDGET(row)) &&
               !gtk_editable_get_selection_bounds(GTK_EDITABLE(row), &start, &end);
    })) << "selected: "
        << start << "–" << end;
    const struct {
        const char *typed, *reason;
    } refused[] = {
        {"http://203.0.113.7", "此地址须使用 HTTPS；http:// 仅可用于本机或内网地址。"},
        {"https://user@studio.example/path", "只填写服务器的根地址，不含账号、路径或查询参数。"},
        {"ftp://studio.example", "地址须以 https:// 开头。"},
        {"  ", "请填写工作室服务器的地址。"},
    };
    for (const auto& [typed, reason] : refused) {
        gtk_editable_set_text(GTK_EDITABLE(row), typed);
        g_signal_emit_by_name(row, "apply");
        EXPECT_TRUE(test::visibleLabel(GTK_WIDGET(preferences), reason)) << typed;
        EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(row)), typed) << "kept for correcting";
        EXPECT_TRUE(gtk_widget_has_css_class(GTK_WIDGET(row), "error")) << typed;
        EXPECT_EQ(test::settingsOnDisk().text("tavu.serverURL"), test::kStoredServer);
    }
    EXPECT_TRUE(test::visibleAlerts().empty()) << "said in the row, not in an alert";

    js("window.before = true; return 0;");
    gtk_editable_set_text(GTK_EDITABLE(row), "http://127.0.0.1:9/"); // the demo's kind of address
    g_signal_emit_by_name(row, "apply");
    EXPECT_TRUE(runUntil(
        [] { return test::settingsOnDisk().text("tavu.serverURL") == "http://127.0.0.1:9"; }));
    EXPECT_FALSE(gtk_widget_has_css_class(GTK_WIDGET(row), "error"));
    EXPECT_FALSE(test::visibleLabel(GTK_WIDGET(preferences), refused[3].reason));
    EXPECT_TRUE(runUntil([&] {
        return !webkit_web_view_is_loading(controller->webView()) &&
               js("return window.before === undefined;") == "true";
    })) << "the page starts anew with the address";
}

TEST_F(PreferencesTest, TheWidgetsSettingsAreTheWidgetsOwn) {
    startAndWaitUntilReady();
    GtkWindow* preferences = openPreferences();
    ASSERT_TRUE(preferences);
    std::vector<GtkSwitch*> switches;
    test::findAll(GTK_WIDGET(preferences), GTK_TYPE_SWITCH, switches);
    ASSERT_EQ(switches.size(), 3u) << "登录时启动, 隐藏来访者姓名, the extension's";
    const bool startsBefore = Autostart::enabled();
    gtk_switch_set_active(switches[0], !startsBefore);
    EXPECT_EQ(Autostart::enabled(), !startsBefore);
    // Bound to the setting, both ways.
    const GObjectPtr<GSettings> settings = Settings::open();
    EXPECT_FALSE(g_settings_get_boolean(settings.get(), "hide-names"));
    gtk_switch_set_active(switches[1], TRUE);
    EXPECT_TRUE(g_settings_get_boolean(settings.get(), "hide-names"));
    gtk_switch_set_active(switches[1], FALSE);
    EXPECT_FALSE(g_settings_get_boolean(settings.get(), "hide-names"));
    g_settings_set_boolean(settings.get(), "hide-names", TRUE);
    EXPECT_TRUE(gtk_switch_get_active(switches[1]));
    // No GNOME Shell on this session: nothing to turn on (the shell's own case is a desktop
    // test).
    auto* extension =
        ADW_ACTION_ROW(gtk_widget_get_ancestor(GTK_WIDGET(switches[2]), ADW_TYPE_ACTION_ROW));
    EXPECT_TRUE(runUntil([&] {
        return std::string_view(adw_action_row_get_subtitle(extension)) ==
               "此桌面不使用 GNOME 扩展，无需开启";
    })) << adw_action_row_get_subtitle(extension);
    EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(switches[2])));
}

// The settings as an administrator has them with the server address locked (a dconf lock needs
// the machine's /etc/dconf, which a test does not change): only the lock is the test's own.
class LockedServerAddress final : public Preferences {
  public:
    std::optional<std::string> string(std::string_view key) const override {
        return settings.string(key);
    }
    void set(std::string_view key, std::string_view value) override {
        if (writable(key))
            settings.set(key, value);
    }
    bool writable(std::string_view key) const override { return key != preference::serverUrl; }
    SettingsPreferences settings;
};

TEST_F(PreferencesTest, ALockedServerAddressIsShownAndNeverChanged) {
    startAndWaitUntilReady({.preferences = std::make_shared<LockedServerAddress>()});
    js("window.before = true; return 0;");
    const char* locked = "工作室服务器的地址由管理员设定，无法在此更改。";
    // From the page's own settings: refused, said, and the page goes on as it was.
    js("OrvexNative.setServerUrl('https://other.example'); return 0;");
    EXPECT_TRUE(runUntil([&] {
        const auto alerts = test::visibleAlerts();
        return !alerts.empty() && alerts.front().second == locked;
    }));
    EXPECT_EQ(js("return window.before === true && OrvexNative.serverURL;"),
              std::string("\"") + test::kStoredServer + "\"");
    auto* alert = shownWindow<AdwMessageDialog>(ADW_TYPE_MESSAGE_DIALOG);
    ASSERT_TRUE(alert);
    gtk_window_close(GTK_WINDOW(alert)); // as its 确定 does, after the response
    ASSERT_TRUE(runUntil([] { return test::visibleAlerts().empty(); }));
    // From the preferences: said in the row.
    GtkWindow* preferences = openPreferences();
    ASSERT_TRUE(preferences);
    auto* row = findWidget<AdwEntryRow>(GTK_WIDGET(preferences), ADW_TYPE_ENTRY_ROW);
    gtk_editable_set_text(GTK_EDITABLE(row), "https://other.example");
    g_signal_emit_by_name(row, "apply");
    EXPECT_TRUE(test::visibleLabel(GTK_WIDGET(preferences), locked));
    EXPECT_EQ(test::settingsOnDisk().text("tavu.serverURL"), test::kStoredServer);
}

// Each shortcut once, with keys GTK can show (no media keys' raw names), in a window named so.
TEST_F(PreferencesTest, TheShortcutsWindowSaysEachShortcutOnce) {
    startAndWaitUntilReady();
    gtk_widget_activate_action(GTK_WIDGET(window), "win.show-help-overlay", nullptr);
    ASSERT_TRUE(runUntil([] { return shownWindow<GtkWindow>(GTK_TYPE_SHORTCUTS_WINDOW); }));
    auto* shortcuts = shownWindow<GtkWindow>(GTK_TYPE_SHORTCUTS_WINDOW);
    EXPECT_STREQ(gtk_window_get_title(shortcuts), "键盘快捷键");
    // The section (the window also keeps copies of its shortcuts for its search).
    auto* section = findWidget<GtkWidget>(GTK_WIDGET(shortcuts), GTK_TYPE_SHORTCUTS_SECTION);
    ASSERT_TRUE(section);
    std::vector<GtkShortcutsShortcut*> shown;
    test::findAll(section, GTK_TYPE_SHORTCUTS_SHORTCUT, shown);
    ASSERT_GE(shown.size(), 10u);
    std::set<std::string> titles;
    for (GtkShortcutsShortcut* shortcut : shown) {
        char *titleText = nullptr, *acceleratorText = nullptr, *actionText = nullptr;
        g_object_get(shortcut, "title", &titleText, "accelerator", &acceleratorText, "action-name",
                     &actionText, nullptr);
        const GCharPtr title(titleText), accelerator(acceleratorText), action(actionText);
        EXPECT_TRUE(titles.insert(title.get()).second) << "twice: " << title.get();
        ASSERT_TRUE(accelerator) << title.get() << " lists its action's every binding";
        EXPECT_FALSE(action) << title.get();
        for (const std::string raw : {"Zoom", "KP_", "Back"})
            EXPECT_EQ(std::string(accelerator.get()).find(raw), std::string::npos)
                << title.get() << ": " << accelerator.get();
        // Every key in it is one GTK knows how to show.
        const UniquePtr<char*, g_strfreev> keys(g_strsplit(accelerator.get(), " ", -1));
        for (char** key = keys.get(); *key; ++key) {
            guint keyval = 0;
            GdkModifierType modifiers{};
            EXPECT_TRUE(gtk_accelerator_parse(*key, &keyval, &modifiers)) << *key;
        }
    }
    gtk_window_destroy(shortcuts);
}

// After 另存为… a toast says where the copy went; the next chooser starts there.
TEST_F(PreferencesTest, ASavedCopyIsToldAndItsFolderRemembered) {
    startAndWaitUntilReady();
    const auto exportOne = [&] {
        js("OrvexNative.saveFile('a.csv', 'text/csv', 'QUJD'); return 0;");
        EXPECT_TRUE(runUntil([] { return shownWindow<GtkWindow>(ADW_TYPE_MESSAGE_DIALOG); }));
        return shownWindow<GtkWindow>(ADW_TYPE_MESSAGE_DIALOG);
    };
    // The chooser starts in the documents folder (the home folder where there is none).
    GtkWindow* sheet = exportOne();
    ASSERT_TRUE(sheet);
    adw_message_dialog_response(ADW_MESSAGE_DIALOG(sheet), "save");
    gtk_window_close(sheet);
    ASSERT_TRUE(runUntil([] { return shownWindow<GtkWindow>(GTK_TYPE_FILE_CHOOSER_DIALOG); }));
    auto* chooser = shownWindow<GtkFileChooser>(GTK_TYPE_FILE_CHOOSER_DIALOG);
    const char* documents = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS);
    const fs::path expected =
        documents && fs::is_directory(documents) ? fs::path(documents) : fs::path(g_get_home_dir());
    const auto folderOf = [](GtkFileChooser* chooser) {
        const GObjectPtr<GFile> folder(gtk_file_chooser_get_current_folder(chooser));
        const GCharPtr path(folder ? g_file_get_path(folder.get()) : nullptr);
        return fs::path(path ? path.get() : "");
    };
    EXPECT_TRUE(runUntil([&] { return folderOf(chooser) == expected; })) << folderOf(chooser);
    gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);
    ASSERT_TRUE(runUntil([] { return !shownWindow<GtkWindow>(GTK_TYPE_FILE_CHOOSER_DIALOG); }));

    const fs::path folder = test::home() / "报表 <b>&amp; &"; // shown in a toast, as it reads
    fs::create_directories(folder);
    sheet = exportOne();
    ASSERT_TRUE(sheet);
    const GObjectPtr<GFile> destination(g_file_new_for_path((folder / "a.csv").c_str()));
    ASSERT_TRUE(ShareSheet::of(sheet));
    ShareSheet::of(sheet)->saveCopy(destination.get()); // what the chooser's 保存 does
    EXPECT_TRUE(runUntil([&] { return fs::exists(folder / "a.csv"); }));
    EXPECT_TRUE(runUntil([&] {
        return test::visibleLabel(GTK_WIDGET(window), "已保存到 " + folder.string()) != nullptr;
    })) << "no toast";
    EXPECT_TRUE(test::visibleLabel(GTK_WIDGET(window), "打开所在文件夹") ||
                findWidget<GtkButton>(GTK_WIDGET(window), GTK_TYPE_BUTTON));
    EXPECT_TRUE(runUntil(
        [&] { return test::settingsOnDisk().text("tavu.saveFolder") == folder.string(); }));
    gtk_window_close(sheet);
    // Where nothing can show a folder (no file manager on the bus, no application for folders:
    // as on the test machines), its button says where the copy is instead of doing nothing.
    const GObjectPtr<GAppInfo> folders(g_app_info_get_default_for_type("inode/directory", FALSE));
    if (!folders) {
        GtkWidget* reveal = test::findWidget(GTK_WIDGET(window), [](GtkWidget* found) {
            return GTK_IS_BUTTON(found) && gtk_widget_get_mapped(found) &&
                   g_strcmp0(gtk_button_get_label(GTK_BUTTON(found)), "打开所在文件夹") == 0;
        });
        ASSERT_TRUE(reveal);
        g_signal_emit_by_name(reveal, "clicked");
        const std::string told = "没有可以打开文件夹的应用。副本在：" + (folder / "a.csv").string();
        EXPECT_TRUE(runUntil([&] {
            const auto alerts = test::visibleAlerts();
            return alerts.size() == 1 && alerts[0].second == told;
        }));
        gtk_window_close(GTK_WINDOW(shownWindow<AdwMessageDialog>(ADW_TYPE_MESSAGE_DIALOG)));
        ASSERT_TRUE(runUntil([] { return test::visibleAlerts().empty(); }));
    }

    sheet = exportOne();
    ASSERT_TRUE(sheet);
    adw_message_dialog_response(ADW_MESSAGE_DIALOG(sheet), "save");
    gtk_window_close(sheet);
    ASSERT_TRUE(runUntil([] { return shownWindow<GtkWindow>(GTK_TYPE_FILE_CHOOSER_DIALOG); }));
    chooser = shownWindow<GtkFileChooser>(GTK_TYPE_FILE_CHOOSER_DIALOG);
    EXPECT_TRUE(runUntil([&] { return folderOf(chooser) == folder; }))
        << "the last folder used: " << folderOf(chooser);
    gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);
}

// Without a microphone, the page says so instead of blaming the permission.
TEST_F(PreferencesTest, NoMicrophoneIsSaidAsSuch) {
    SettingsPreferences().set("tavu.microphonePermission", "granted");
    startAndWaitUntilReady();
    // The engine's own list of devices, empty here: a machine without a microphone.
    js("TavuNavigation.go('settings'); document.getElementById('mic-toggle').click(); return 0;");
    EXPECT_TRUE(runUntil([&] {
        return js("return document.getElementById('mic-status').textContent;") ==
               "\"未检测到麦克风，请连接麦克风后重试。\"";
    })) << js("return document.getElementById('mic-status').textContent;");
}

// `tavu --help` tells users how to open a place in the app and keeps WebDriver's switch to
// itself.
TEST(CommandLine, HelpSaysHowToOpenAPlace) {
    const auto program = packageProgram("tavu");
    ASSERT_TRUE(program);
    const char* argv[] = {program->c_str(), "--help", nullptr};
    char* out = nullptr;
    int status = 0;
    ASSERT_TRUE(g_spawn_sync(nullptr, const_cast<char**>(argv), nullptr, G_SPAWN_DEFAULT, nullptr,
                             nullptr, &out, nullptr, &status, nullptr));
    const GCharPtr owned(out);
    const std::string help = out ? out : "";
    EXPECT_NE(help.find("[tavu://…]"), std::string::npos) << help;
    EXPECT_NE(help.find("tavu tavu://booking"), std::string::npos) << help;
    EXPECT_EQ(help.find("automation"), std::string::npos) << help;
}

} // namespace
} // namespace tavu
