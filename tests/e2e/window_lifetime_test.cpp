// The window goes while dialogs of the workspace are on screen: the quit action, Ctrl+Q or the
// end of the desktop session destroy it whatever is shown. The dialogs must go first, answered,
// and nothing may reach the freed controller (run under AddressSanitizer in CI).
#include "export_writer.h"
#include "preferences.h"
#include "workspace_fixture.h"

#include <array>

#include <nlohmann/json.hpp>

namespace tavu {
namespace {

using namespace std::chrono_literals;
using test::runUntil;

class WindowLifetimeTest : public test::WorkspaceFixture {
  protected:
    // Runs a script without waiting for its answer (a page in an alert answers nothing).
    void run(const std::string& script) {
        webkit_web_view_evaluate_javascript(controller->webView(), script.c_str(), -1, nullptr,
                                            nullptr, nullptr, nullptr, nullptr);
    }
};

// Each dialog the workspace can show, on screen when the window goes.
enum class Dialog {
    ServerSettings,
    Message,
    MessageWithOthersWaiting,
    PageAlert,
    PageConfirm,
    ShareDialog,
    MicrophoneQuestion,
    Preferences,
};

class ClosingTheWindow : public WindowLifetimeTest, public ::testing::WithParamInterface<Dialog> {
  protected:
    void open(Dialog dialog) {
        switch (dialog) {
        case Dialog::ServerSettings:
            controller->showServerSettings();
            break;
        case Dialog::Message:
            controller->message("一条消息");
            break;
        case Dialog::MessageWithOthersWaiting:
            for (const char* text : {"一", "二", "三"})
                controller->message(text);
            break;
        case Dialog::PageAlert:
            run("setTimeout(() => alert('提醒'), 0)");
            break;
        case Dialog::PageConfirm:
            run("setTimeout(() => confirm('确定？'), 0)");
            break;
        case Dialog::ShareDialog:
            run("OrvexNative.saveFile('a.csv', 'text/csv', 'QUJD')");
            break;
        case Dialog::MicrophoneQuestion:
            webkit_settings_set_enable_mock_capture_devices(
                webkit_web_view_get_settings(controller->webView()), TRUE);
            run("navigator.mediaDevices.getUserMedia({audio: true}).catch(() => {})");
            break;
        case Dialog::Preferences:
            gtk_widget_activate_action(GTK_WIDGET(window), "win.preferences", nullptr);
            break;
        }
    }
};

TEST_P(ClosingTheWindow, ClosesTheDialogFirst) {
    startAndWaitUntilReady();
    open(GetParam());
    const auto shown = [] {
        return !test::visibleAlerts().empty() ||
               test::shownWindow<AdwPreferencesWindow>(ADW_TYPE_PREFERENCES_WINDOW);
    };
    ASSERT_TRUE(runUntil(shown));
    EXPECT_TRUE(controller->presenting());
    closeWindow(); // also fails if the window, view or context outlive it
    // The dialogs are destroyed with the window, before it is gone.
    EXPECT_FALSE(shown());
}

std::string dialogName(const ::testing::TestParamInfo<Dialog>& info) {
    constexpr std::array names{"ServerSettings",     "Message",     "MessageWithOthersWaiting",
                               "PageAlert",          "PageConfirm", "ShareDialog",
                               "MicrophoneQuestion", "Preferences"};
    return names[static_cast<std::size_t>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(EveryDialog, ClosingTheWindow,
                         ::testing::Values(Dialog::ServerSettings, Dialog::Message,
                                           Dialog::MessageWithOthersWaiting, Dialog::PageAlert,
                                           Dialog::PageConfirm, Dialog::ShareDialog,
                                           Dialog::MicrophoneQuestion, Dialog::Preferences),
                         dialogName);

// The about and shortcuts windows belong to the workspace window and go with it.
TEST_F(WindowLifetimeTest, ClosingTheWindowClosesItsAboutAndShortcutsWindows) {
    startAndWaitUntilReady();
    gtk_widget_activate_action(GTK_WIDGET(window), "win.about", nullptr);
    gtk_widget_activate_action(GTK_WIDGET(window), "win.show-help-overlay", nullptr);
    const auto shown = [] {
        int count = 0;
        GListModel* toplevels = gtk_window_get_toplevels();
        for (guint i = 0; i < g_list_model_get_n_items(toplevels); ++i) {
            const GObjectPtr<GObject> item(G_OBJECT(g_list_model_get_item(toplevels, i)));
            count += (ADW_IS_ABOUT_WINDOW(item.get()) || GTK_IS_SHORTCUTS_WINDOW(item.get())) &&
                     gtk_widget_get_visible(GTK_WIDGET(item.get()));
        }
        return count;
    };
    ASSERT_TRUE(runUntil([&] { return shown() == 2; }));
    closeWindow();
    EXPECT_TRUE(runUntil([&] { return shown() == 0; }, 2s));
}

// On a fresh profile the settings dialog opens by itself as the window appears.
TEST_F(WindowLifetimeTest, ClosingTheWindowOverTheFirstStartDialog) {
    SettingsPreferences().set("tavu.serverURL", "");
    start();
    ASSERT_TRUE(runUntil([] { return !test::visibleAlerts().empty(); }));
    closeWindow();
    EXPECT_TRUE(test::visibleAlerts().empty());
}

// The save chooser of the share dialog is open when the window goes: the chooser goes too, and
// the exported file's folder is removed.
TEST_F(WindowLifetimeTest, ClosingTheWindowUnderTheSaveChooserRemovesTheExport) {
    startAndWaitUntilReady();
    run("OrvexNative.saveFile('a.csv', 'text/csv', 'QUJD')");
    ASSERT_TRUE(runUntil([] { return test::visibleAlerts().size() == 1; }));
    const auto exports = [] {
        std::size_t folders = 0;
        for (const auto& entry : std::filesystem::directory_iterator(test::home() / "tmp"))
            folders += entry.is_directory() &&
                       ExportWriter::isFolderName(entry.path().filename().string());
        return folders;
    };
    EXPECT_EQ(exports(), 1u);
    GListModel* toplevels = gtk_window_get_toplevels();
    const auto windows = g_list_model_get_n_items(toplevels);
    for (guint i = 0; i < windows; ++i) {
        const GObjectPtr<GObject> item(G_OBJECT(g_list_model_get_item(toplevels, i)));
        if (ADW_IS_MESSAGE_DIALOG(item.get())) { // what a click on 另存为… does
            adw_message_dialog_response(ADW_MESSAGE_DIALOG(item.get()), "save");
            gtk_window_close(GTK_WINDOW(item.get()));
        }
    }
    ASSERT_TRUE(runUntil([] { return test::visibleAlerts().empty(); }));
    // The chooser is up (GTK's own dialog: the tests run without a desktop portal).
    ASSERT_TRUE(runUntil([toplevels] {
        for (guint i = 0; i < g_list_model_get_n_items(toplevels); ++i) {
            const GObjectPtr<GObject> item(G_OBJECT(g_list_model_get_item(toplevels, i)));
            if (GTK_IS_FILE_CHOOSER_DIALOG(item.get()) &&
                gtk_widget_get_visible(GTK_WIDGET(item.get())))
                return true;
        }
        return false;
    }));
    closeWindow();
    EXPECT_TRUE(runUntil([&] { return exports() == 0; }));
}

} // namespace
} // namespace tavu
