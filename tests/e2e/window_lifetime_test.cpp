// The window goes while dialogs of the workspace are on screen: the quit action, Ctrl+Q or the
// end of the desktop session destroy it whatever is shown. The dialogs must go first, answered,
// and nothing may reach the freed controller (run under AddressSanitizer in CI).
#include "preferences.h"
#include "workspace_fixture.h"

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

TEST_F(WindowLifetimeTest, ClosingTheWindowClosesEveryDialogFirst) {
    struct Case {
        const char* dialog;
        std::function<void()> open;
    };
    const Case cases[] = {
        {"server settings", [this] { controller->showServerSettings(); }},
        {"message", [this] { controller->message("一条消息"); }},
        {"message with others waiting",
         [this] {
             for (const char* text : {"一", "二", "三"})
                 controller->message(text);
         }},
        {"page alert", [this] { run("setTimeout(() => alert('提醒'), 0)"); }},
        {"page confirm", [this] { run("setTimeout(() => confirm('确定？'), 0)"); }},
        {"share dialog", [this] { run("OrvexNative.saveFile('a.csv', 'text/csv', 'QUJD')"); }},
        {"microphone question",
         [this] {
             webkit_settings_set_enable_mock_capture_devices(
                 webkit_web_view_get_settings(controller->webView()), TRUE);
             run("navigator.mediaDevices.getUserMedia({audio: true}).catch(() => {})");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dialog);
        startAndWaitUntilReady();
        c.open();
        ASSERT_TRUE(runUntil([] { return !test::visibleAlerts().empty(); }));
        EXPECT_TRUE(controller->presenting());
        closeWindow(); // also fails if the window, view or context outlive it
        test::runFor(100ms);
        EXPECT_TRUE(test::visibleAlerts().empty());
    }
}

// On a fresh profile the settings dialog opens by itself as the window appears.
TEST_F(WindowLifetimeTest, ClosingTheWindowOverTheFirstStartDialog) {
    KeyFilePreferences().set("tavu.serverURL", "");
    start();
    ASSERT_TRUE(runUntil([] { return !test::visibleAlerts().empty(); }));
    closeWindow();
    test::runFor(100ms);
    EXPECT_TRUE(test::visibleAlerts().empty());
}

} // namespace
} // namespace tavu
