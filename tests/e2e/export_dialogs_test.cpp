#include "alert_queue.h"
#include "file_export.h"
#include "page_bridge.h"
#include "preferences.h"
#include "share_sheet.h"
#include "workspace_fixture.h"

#include <algorithm>
#include <regex>

#include <sys/stat.h>

#include <nlohmann/json.hpp>

namespace tavu {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::runUntil;

using ExportTest = test::WorkspaceFixture;

fs::path temporary() {
    return test::home() / "tmp";
}

// The export folders in the temporary directory: "tavu-export-" and an upper-case UUID.
std::vector<fs::path> exportFolders() {
    std::vector<fs::path> folders;
    const std::regex uuid(
        "tavu-export-[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
    for (const auto& entry : fs::directory_iterator(temporary()))
        if (entry.is_directory() && std::regex_match(entry.path().filename().string(), uuid))
            folders.push_back(entry.path());
    return folders;
}

// The dialogs on screen with the given heading.
std::vector<AdwMessageDialog*> dialogs(const std::string& heading = "朗序") {
    std::vector<AdwMessageDialog*> found;
    GListModel* toplevels = gtk_window_get_toplevels();
    for (guint i = 0; i < g_list_model_get_n_items(toplevels); ++i) {
        GObjectPtr<GObject> item(G_OBJECT(g_list_model_get_item(toplevels, i)));
        if (ADW_IS_MESSAGE_DIALOG(item.get()) && gtk_widget_get_visible(GTK_WIDGET(item.get())) &&
            adw_message_dialog_get_heading(ADW_MESSAGE_DIALOG(item.get())) == heading)
            found.push_back(ADW_MESSAGE_DIALOG(item.get()));
    }
    return found;
}

// A click on a response button: the response, then the dialog closes.
void press(AdwMessageDialog* dialog, const char* response) {
    adw_message_dialog_response(dialog, response);
    gtk_window_close(GTK_WINDOW(dialog));
}

std::string saveFileScript(const std::string& name, const std::string& base64) {
    return "OrvexNative.saveFile(" + nlohmann::json(name).dump() + ", 'text/csv', " +
           nlohmann::json(base64).dump() + "); return 0;";
}

TEST_F(ExportTest, ExportsIntoAFreshFolderAndCleansUpWhenTheSheetIsCancelled) {
    startAndWaitUntilReady();
    js(saveFileScript("reports/march/summary.csv", "5pe26Ze0LOadpeiuv+iAhQ=="));
    ASSERT_TRUE(runUntil([] { return dialogs().size() == 1; }));
    auto folders = exportFolders();
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_EQ(test::readFile(folders[0] / "summary.csv"), "时间,来访者");
    EXPECT_TRUE(controller->presenting());

    // Another export while the sheet is open waits for its turn. Outcomes come in order: once
    // a failing export after it is told, it has been handled.
    js(saveFileScript("other.csv", "QQ=="));
    js(saveFileScript("bad.csv", "QQ"));
    const std::pair<std::string, std::string> failure("朗序", "文件过大或无法读取");
    ASSERT_TRUE(runUntil([&] { return std::ranges::count(test::visibleAlerts(), failure) == 1; }));
    EXPECT_EQ(test::visibleAlerts().size(), 2u) << "the first sheet and the failure only";
    EXPECT_EQ(exportFolders().size(), 2u) << "the waiting one is written";
    for (AdwMessageDialog* dialog : dialogs())
        if (std::string_view(adw_message_dialog_get_body(dialog)) == "文件过大或无法读取")
            press(dialog, "ok");
    ASSERT_TRUE(runUntil([] { return dialogs().size() == 1; }));

    press(dialogs()[0], "cancel");
    const auto sheetFor = [](const char* name) {
        return [name] {
            const auto shown = dialogs();
            return shown.size() == 1 && std::string_view(adw_message_dialog_get_body(shown[0]))
                                            .starts_with(std::string("“") + name + "”");
        };
    };
    ASSERT_TRUE(runUntil(sheetFor("other.csv"))) << "the waiting export's turn";
    EXPECT_EQ(exportFolders().size(), 1u);
    press(dialogs()[0], "cancel");
    EXPECT_TRUE(runUntil([] { return exportFolders().empty(); }));
    EXPECT_TRUE(runUntil([&] { return !controller->presenting(); }));
}

// Exports that wait are bounded as alerts are; one past the bound is told, not lost unheard.
TEST_F(ExportTest, ExportsWaitingBehindADialogAreBounded) {
    startAndWaitUntilReady();
    js(saveFileScript("first.csv", "QQ=="));
    ASSERT_TRUE(runUntil([] { return dialogs().size() == 1; }));
    for (std::size_t i = 0; i <= AlertQueue::kMostWaiting; ++i)
        js(saveFileScript("more.csv", "QQ=="));
    const std::pair<std::string, std::string> told("朗序", "待处理的导出文件过多，请稍后再导出。");
    ASSERT_TRUE(runUntil([&] { return std::ranges::count(test::visibleAlerts(), told) == 1; }));
    EXPECT_EQ(exportFolders().size(), 1 + AlertQueue::kMostWaiting);
    closeWindow();
    EXPECT_TRUE(exportFolders().empty()) << "the waiting files go with the window";
}

TEST_F(ExportTest, SavingACopyKeepsTheCopyAndRemovesTheExportFolder) {
    startAndWaitUntilReady();
    js(saveFileScript("summary.csv", "QUJD"));
    ASSERT_TRUE(runUntil([] { return dialogs().size() == 1; }));
    const fs::path chosen = test::home() / "Documents" / "saved.csv";
    fs::create_directories(chosen.parent_path());
    // What the save dialog does once the user picked a place.
    ShareSheet* sheet = ShareSheet::of(GTK_WINDOW(dialogs()[0]));
    ASSERT_TRUE(sheet);
    const GObjectPtr<GFile> destination(g_file_new_for_path(chosen.c_str()));
    const mode_t mask = ::umask(022);
    sheet->saveCopy(destination.get());
    ASSERT_TRUE(runUntil([] { return exportFolders().empty(); }));
    ::umask(mask);
    EXPECT_EQ(test::readFile(chosen), "ABC");
    // The user's file, with the user's default permissions (the export itself is private).
    EXPECT_EQ(fs::status(chosen).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                  fs::perms::others_read);
    gtk_window_close(GTK_WINDOW(dialogs()[0]));
    EXPECT_TRUE(runUntil([] { return dialogs().empty(); }));
}

// A place that cannot be written: the user is told, nothing is left at the place or hidden in
// the temporary directory.
TEST_F(ExportTest, AFailedSaveIsToldAndLeavesNothing) {
    startAndWaitUntilReady();
    js(saveFileScript("summary.csv", "QUJD"));
    ASSERT_TRUE(runUntil([] { return dialogs().size() == 1; }));
    const fs::path chosen = test::home() / "gone" / "saved.csv";
    ShareSheet* sheet = ShareSheet::of(GTK_WINDOW(dialogs()[0]));
    ASSERT_TRUE(sheet);
    const GObjectPtr<GFile> destination(g_file_new_for_path(chosen.c_str()));
    sheet->saveCopy(destination.get());
    EXPECT_TRUE(runUntil([] {
        return std::ranges::count(test::visibleAlerts(), std::pair<std::string, std::string>(
                                                             "朗序", ShareSheet::kSaveFailed)) == 1;
    }));
    EXPECT_FALSE(fs::exists(chosen));
    EXPECT_TRUE(exportFolders().empty());
}

// The other application may keep the file open: it stays until the app quits (or, after a
// run that ended abruptly, until the next start).
TEST_F(ExportTest, AFileOpenedElsewhereStaysUntilTheAppQuits) {
    startAndWaitUntilReady();
    const auto open = [&](const char* command) {
        js(saveFileScript("summary.csv", "QUJD"));
        EXPECT_TRUE(runUntil([] { return dialogs().size() == 1; }));
        const GObjectPtr<GAppInfo> application(
            g_app_info_create_from_commandline(command, "viewer", G_APP_INFO_CREATE_NONE, nullptr));
        ShareSheet::of(GTK_WINDOW(dialogs()[0]))->openWith(application.get());
        // The sheet goes with its dialog, at once: nothing else would remove the file.
        gtk_window_destroy(GTK_WINDOW(dialogs()[0]));
    };
    open("/bin/true %f");
    EXPECT_EQ(exportFolders().size(), 1u) << "kept while the app runs";
    open("/bin/true %f");
    EXPECT_EQ(exportFolders().size(), 2u);
    ShareSheet::removeOpenedFiles(); // what quitting does
    EXPECT_TRUE(exportFolders().empty());
}

// 82 Chinese characters and ".csv": 250 bytes, a legal name (the limit is 255).
TEST_F(ExportTest, ANameNearTheFileSystemsLimitExports) {
    startAndWaitUntilReady();
    std::string name;
    for (int i = 0; i < 82; ++i)
        name += "报";
    name += ".csv";
    ASSERT_EQ(name.size(), 250u);
    js(saveFileScript(name, "QUJD"));
    ASSERT_TRUE(runUntil([] { return dialogs().size() == 1; }));
    const auto folders = exportFolders();
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_EQ(test::readFile(folders[0] / name), "ABC");
    press(dialogs()[0], "cancel");
    EXPECT_TRUE(runUntil([] { return exportFolders().empty(); }));
}

TEST_F(ExportTest, TwoExportsOfOneNameGetTwoFolders) {
    startAndWaitUntilReady();
    js(saveFileScript("same.csv", "QQ=="));
    ASSERT_TRUE(runUntil([] { return dialogs().size() == 1; }));
    const auto first = exportFolders();
    press(dialogs()[0], "save"); // the save dialog opens; the sheet stays until it answers
    runUntil([] { return dialogs().empty(); });
    js(saveFileScript("same.csv", "Qg=="));
    // A folder is made before its file is written in it: wait for both files.
    const auto bothWritten = [] {
        const auto folders = exportFolders();
        return folders.size() == 2 && std::ranges::all_of(folders, [](const fs::path& folder) {
                   return fs::exists(folder / "same.csv");
               });
    };
    EXPECT_TRUE(runUntil(bothWritten)) << exportFolders().size() << " folders";
}

TEST_F(ExportTest, BadExportsShowTheirMessageAndLeaveNothing) {
    startAndWaitUntilReady();
    struct Case {
        std::string name, base64;
        const char* message;
    };
    const Case cases[] = {
        {"a.csv", "QUJD\n", kExportTooLarge},
        {"a.csv", "QU JD", kExportTooLarge},
        {"a.csv", "QQ", kExportTooLarge},
        {"..", "QUJD", kExportFailed},
        {"dir/.", "QUJD", kExportFailed},
        // Longer than any file name may be: the write fails, and its folder goes too.
        {std::string(256, 'a'), "QUJD", kExportFailed},
    };
    for (const auto& [name, base64, text] : cases) {
        js(saveFileScript(name, base64));
        ASSERT_TRUE(runUntil([] { return !test::visibleAlerts().empty(); })) << name << base64;
        const auto alerts = test::visibleAlerts();
        EXPECT_EQ(alerts.back().second, text) << name << base64;
        for (auto* dialog : dialogs())
            press(dialog, "ok");
        runUntil([] { return test::visibleAlerts().empty(); });
    }
    EXPECT_TRUE(exportFolders().empty());
}

// Whatever way a message comes (the bridge's saveFile, whose text travels beside the message, or
// a body the page wrote otherwise, which travels as JSON), the export is the same: the largest
// text arrives whole, one group more is refused, and a body's own JSON form is what counts.
TEST_F(ExportTest, EveryWayAnExportComesGivesTheSameOutcome) {
    startAndWaitUntilReady();
    const std::string longest = std::to_string(kLongestExportBase64 / 4);
    const struct {
        const char* name;
        std::string script;
        const char* file;    // the exported file, or nullptr
        std::string content; // its bytes, or the alert's text
    } cases[] = {
        {"the largest text",
         "OrvexNative.saveFile('big.csv', 'text/csv', 'QUJD'.repeat(" + longest + "));", "big.csv",
         ""},
        {"one group over",
         "OrvexNative.saveFile('big.csv', 'text/csv', 'QUJD'.repeat(" + longest + ") + 'QUJD');",
         nullptr, kExportTooLarge},
        {"a body with its own JSON form",
         "webkit.messageHandlers.tavu.postMessage({action: 'export', name: 'shown.csv', "
         "base64: 'QUJD', toJSON() { return {action: 'export', name: 'meant.csv', base64: 'QQ=='}; "
         "}});",
         "meant.csv", "A"},
        {"a text that is no Base64",
         "webkit.messageHandlers.tavu.postMessage({action: 'export', name: 'a.csv', "
         "base64: 'QU JD'});",
         nullptr, kExportTooLarge},
        {"a name that is none",
         "webkit.messageHandlers.tavu.postMessage({action: 'export', name: '..', "
         "base64: 'QUJD'});",
         nullptr, kExportFailed},
        // Texts on the edges of what Base64 is: the same outcome whichever way they travel.
        {"spare bits in the last group", "OrvexNative.saveFile('a.csv', 'text/csv', 'QR==');",
         "a.csv", "A"},
        {"an empty text", "OrvexNative.saveFile('a.csv', 'text/csv', '');", "a.csv", ""},
        {"a last group without its =", "OrvexNative.saveFile('a.csv', 'text/csv', 'QUJDQQ');",
         nullptr, kExportTooLarge},
        {"white space in place of =", "OrvexNative.saveFile('a.csv', 'text/csv', 'QUJDQQ  ');",
         nullptr, kExportTooLarge},
        {"= inside", "OrvexNative.saveFile('a.csv', 'text/csv', 'QQ==QUJD');", nullptr,
         kExportTooLarge},
        {"the URL alphabet", "OrvexNative.saveFile('a.csv', 'text/csv', 'QU-_');", nullptr,
         kExportTooLarge},
        {"a text that is not ASCII", "OrvexNative.saveFile('a.csv', 'text/csv', 'QUJD排班');",
         nullptr, kExportTooLarge},
        // Last: a page that replaces the engine's decoding changes nothing (the page stays so).
        {"a page that replaced the decoder",
         "Uint8Array.fromBase64 = () => new Uint8Array(6); Object.defineProperty("
         "Object.getPrototypeOf(Uint8Array.prototype), 'length', {get() { return 6; }});"
         "OrvexNative.saveFile('a.csv', 'text/csv', 'QUJD QUJ');",
         nullptr, kExportTooLarge},
    };
    for (const auto& c : cases) {
        js(c.script + " return 0;");
        if (c.file) {
            ASSERT_TRUE(runUntil([] { return dialogs().size() == 1; }, std::chrono::seconds(30)))
                << c.name;
            const auto folders = exportFolders();
            ASSERT_EQ(folders.size(), 1u) << c.name;
            const std::string bytes = test::readFile(folders[0] / c.file);
            if (std::string_view(c.file) == "big.csv") { // the largest: "ABC" again and again
                EXPECT_EQ(bytes.size(), kLongestExportBase64 / 4 * 3) << c.name;
                EXPECT_EQ(bytes.find_first_not_of("ABC"), std::string::npos) << c.name;
                EXPECT_EQ(bytes.substr(bytes.size() - 3), "ABC") << c.name;
            } else {
                EXPECT_EQ(bytes, c.content) << c.name;
            }
            press(dialogs()[0], "cancel");
            EXPECT_TRUE(runUntil([] { return exportFolders().empty(); })) << c.name;
        } else {
            ASSERT_TRUE(
                runUntil([] { return !test::visibleAlerts().empty(); }, std::chrono::seconds(30)))
                << c.name;
            EXPECT_EQ(test::visibleAlerts().back().second, c.content) << c.name;
            for (auto* dialog : dialogs())
                press(dialog, "ok");
            runUntil([] { return test::visibleAlerts().empty(); });
            EXPECT_TRUE(exportFolders().empty()) << c.name;
        }
    }
}

// A page that fails the same export again and again gets one alert, not a pile of them; a
// different message waits for its turn.
TEST_F(ExportTest, RepeatedFailuresShowOneAlertAtATime) {
    startAndWaitUntilReady();
    js("for (let i = 0; i < 200; ++i) OrvexNative.saveFile('a.csv', 'text/csv', 'QQ'); "
       "OrvexNative.saveFile('..', 'text/csv', 'QUJD'); return 0;");
    ASSERT_TRUE(runUntil([&] { return controller->exportsHandled() == 201; }));
    ASSERT_EQ(test::visibleAlerts().size(), 1u);
    EXPECT_EQ(test::visibleAlerts()[0].second, "文件过大或无法读取");
    press(dialogs()[0], "ok");
    ASSERT_TRUE(runUntil([] {
        const auto alerts = test::visibleAlerts();
        return alerts.size() == 1 && alerts[0].second == "无法导出文件，请重试";
    }));
    press(dialogs()[0], "ok");
    EXPECT_TRUE(runUntil([] { return test::visibleAlerts().empty(); }));
    // Nothing else waits: a new failure is the next alert shown (they are shown in order).
    js("OrvexNative.saveFile('b.csv', 'text/csv', 'QQ'); return 0;");
    ASSERT_TRUE(runUntil([] { return !test::visibleAlerts().empty(); }));
    EXPECT_EQ(test::visibleAlerts(),
              (std::vector<std::pair<std::string, std::string>>{{"朗序", "文件过大或无法读取"}}));
}

using DialogTest = test::WorkspaceFixture;

TEST_F(DialogTest, AlertAndConfirmWaitForTheAnswer) {
    startAndWaitUntilReady();
    // Later than the answer to this call: a page blocked in an alert answers nothing.
    js("window.answers = []; setTimeout(() => { alert('提醒'); answers.push('after alert'); "
       "answers.push(confirm('确定删除？')); answers.push(confirm('再次确认？')); }, 200); return "
       "0;");
    ASSERT_TRUE(runUntil([] { return dialogs().size() == 1; }));
    EXPECT_STREQ(adw_message_dialog_get_body(dialogs()[0]), "提醒");
    // The confirm below comes only after this answer: the page waited for it.
    press(dialogs()[0], "ok");

    ASSERT_TRUE(runUntil([] {
        return dialogs().size() == 1 &&
               std::string(adw_message_dialog_get_body(dialogs()[0])) == "确定删除？";
    }));
    AdwMessageDialog* confirm = dialogs()[0];
    EXPECT_STREQ(adw_message_dialog_get_response_label(confirm, "cancel"), "取消");
    EXPECT_STREQ(adw_message_dialog_get_response_label(confirm, "ok"), "确定");
    EXPECT_STREQ(adw_message_dialog_get_close_response(confirm), "cancel");
    press(confirm, "cancel");

    ASSERT_TRUE(runUntil([] {
        return dialogs().size() == 1 &&
               std::string(adw_message_dialog_get_body(dialogs()[0])) == "再次确认？";
    }));
    press(dialogs()[0], "ok");
    EXPECT_TRUE(runUntil([&] { return js("return answers") == R"(["after alert",false,true])"; }));
}

// What the page says is shown as the text it is, never read as markup: an alert's message, a
// file's name in the share sheet, and a prompt's question (the engine's own dialog).
TEST_F(DialogTest, WhatThePageSaysIsShownAsText) {
    startAndWaitUntilReady();
    for (const std::string message :
         {"<b>粗</b>", "&amp; & &#60;", "<a href='https://evil.example/b'>链接</a>",
          "<img src='https://evil.example/i.png'/>", "<span size='99999'>大</span>",
          "第一行\n第二行", "\u202e右到左"}) {
        // Not awaited: the page is held in the alert until it is answered.
        PageBridge::run(controller->webView(), "alert(" + nlohmann::json(message).dump() + ")");
        ASSERT_TRUE(runUntil([] { return dialogs().size() == 1; })) << message;
        EXPECT_TRUE(test::visibleLabel(GTK_WIDGET(dialogs()[0]), message)) << message;
        press(dialogs()[0], "ok");
        ASSERT_TRUE(runUntil([] { return dialogs().empty(); })) << message;
    }

    js(saveFileScript("<i>报表<i> &amp; &.csv", "QQ=="));
    ASSERT_TRUE(runUntil([] { return dialogs().size() == 1; }));
    EXPECT_TRUE(
        test::visibleLabel(GTK_WIDGET(dialogs()[0]),
                           "“<i>报表<i> &amp; &.csv”已准备好，可以另存一份或用其他应用打开。"));
    press(dialogs()[0], "cancel");

    // A prompt keeps the engine's own dialog, in the view.
    PageBridge::run(controller->webView(),
                    "window.said = prompt('<b>粗</b> &amp;', '<i>默认</i>')");
    EXPECT_TRUE(runUntil(
        [&] { return test::visibleLabel(GTK_WIDGET(controller->webView()), "<b>粗</b> &amp;"); }));
    auto* cancel = GTK_WIDGET(test::findWidget(GTK_WIDGET(controller->webView()), [](GtkWidget* w) {
        return GTK_IS_BUTTON(w) && g_strcmp0(gtk_button_get_label(GTK_BUTTON(w)), "_Cancel") == 0;
    }));
    ASSERT_TRUE(cancel);
    g_signal_emit_by_name(cancel, "clicked");
    EXPECT_EQ(js("return window.said"), "null");
}

class CaptureTest : public test::WorkspaceFixture {
  protected:
    std::string capture(const std::string& constraints) {
        return js("try { const stream = await navigator.mediaDevices.getUserMedia(" + constraints +
                  "); stream.getTracks().forEach(t => t.stop()); return 'granted'; } "
                  "catch (e) { return 'denied: ' + e.name; }");
    }
    void startWithMockDevices() {
        startAndWaitUntilReady();
        webkit_settings_set_enable_mock_capture_devices(
            webkit_web_view_get_settings(controller->webView()), TRUE);
    }
};

TEST_F(CaptureTest, MicrophoneFollowsTheStoredPermissionAndCameraIsDenied) {
    SettingsPreferences().set("tavu.microphonePermission", "granted");
    startWithMockDevices();
    EXPECT_EQ(capture("{audio: true}"), "\"granted\"");
    EXPECT_TRUE(capture("{video: true}").starts_with("\"denied"));
    EXPECT_TRUE(capture("{audio: true, video: true}").starts_with("\"denied"));
    EXPECT_TRUE(dialogs().empty()) << "nothing was asked";
}

TEST_F(CaptureTest, DeclinedMicrophoneIsDeniedWithoutAsking) {
    SettingsPreferences().set("tavu.microphonePermission", "denied");
    startWithMockDevices();
    EXPECT_TRUE(capture("{audio: true}").starts_with("\"denied"));
    EXPECT_TRUE(dialogs().empty());
}

TEST_F(CaptureTest, FirstMicrophoneRequestAsksOnceAndRemembers) {
    startWithMockDevices();
    js("window.result = null; navigator.mediaDevices.getUserMedia({audio: true})"
       ".then(() => result = 'granted', (e) => result = 'denied'); return 0;");
    ASSERT_TRUE(runUntil([] { return dialogs("麦克风权限").size() == 1; }));
    press(dialogs("麦克风权限")[0], "allow");
    EXPECT_TRUE(runUntil([&] { return js("return result") == "\"granted\""; }));
    EXPECT_TRUE(runUntil(
        [] { return test::settingsOnDisk().text("tavu.microphonePermission") == "granted"; }));
    EXPECT_EQ(capture("{audio: true}"), "\"granted\"");
    EXPECT_TRUE(dialogs("麦克风权限").empty()) << "asked once";
}

// Escape and the window's close give the dialog's close response: no choice was made.
TEST_F(CaptureTest, ClosingTheQuestionDecidesNothing) {
    startWithMockDevices();
    for (int attempt = 0; attempt < 2; ++attempt) {
        js("window.result = null; navigator.mediaDevices.getUserMedia({audio: true})"
           ".then(() => result = 'granted', (e) => result = 'denied'); return 0;");
        ASSERT_TRUE(runUntil([] { return dialogs("麦克风权限").size() == 1; })) << attempt;
        gtk_window_close(GTK_WINDOW(dialogs("麦克风权限")[0]));
        EXPECT_TRUE(runUntil([&] { return js("return result") == "\"denied\""; }));
        EXPECT_EQ(test::settingsOnDisk().text("tavu.microphonePermission"), "");
    }
}

TEST_F(CaptureTest, ThePreferencesShowTheChoiceAndChangeIt) {
    startWithMockDevices();
    // The row's choices, in order: 每次询问, 允许, 不允许.
    const auto choose = [&](guint shown, guint choice) {
        gtk_widget_activate_action(GTK_WIDGET(window), "win.preferences", nullptr);
        ASSERT_TRUE(runUntil(
            [] { return test::shownWindow<AdwPreferencesWindow>(ADW_TYPE_PREFERENCES_WINDOW); }));
        auto* preferences = test::shownWindow<GtkWindow>(ADW_TYPE_PREFERENCES_WINDOW);
        auto* row = test::findWidget<AdwComboRow>(GTK_WIDGET(preferences), ADW_TYPE_COMBO_ROW);
        ASSERT_TRUE(row);
        EXPECT_EQ(adw_combo_row_get_selected(row), shown);
        adw_combo_row_set_selected(row, choice);
        gtk_window_close(preferences);
        ASSERT_TRUE(
            runUntil([] { return !test::shownWindow<GtkWindow>(ADW_TYPE_PREFERENCES_WINDOW); }));
    };
    choose(0, 2);
    EXPECT_TRUE(runUntil(
        [] { return test::settingsOnDisk().text("tavu.microphonePermission") == "denied"; }));
    EXPECT_TRUE(capture("{audio: true}").starts_with("\"denied"));
    choose(2, 1);
    EXPECT_EQ(capture("{audio: true}"), "\"granted\"");
    EXPECT_TRUE(dialogs("麦克风权限").empty());
    choose(1, 0);
    EXPECT_TRUE(
        runUntil([] { return test::settingsOnDisk().text("tavu.microphonePermission").empty(); }));
    // The engine keeps a page's granted access while it lives: the next page asks again.
    js("window.before = true; return 0;");
    gtk_widget_activate_action(GTK_WIDGET(window), "win.reload", nullptr);
    ASSERT_TRUE(runUntil([&] {
        return !webkit_web_view_is_loading(controller->webView()) &&
               js("return window.before === undefined && document.readyState") == "\"complete\"";
    }));
    js("navigator.mediaDevices.getUserMedia({audio: true}); return 0;");
    EXPECT_TRUE(runUntil([] { return dialogs("麦克风权限").size() == 1; })) << "asked again";
}

} // namespace
} // namespace tavu
