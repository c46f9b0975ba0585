// The widgets on Wayland desktops, against the real compositors run headless: GNOME Shell with
// the package's extension, KWin with the package's script, and weston, which has neither. Each
// test has a session of its own: a private session bus (started with the test's HOME, so that
// what it activates, dconf for one, keeps its files there), the compositor, and the real
// `tavu-widgets`. What the compositor did is read back from the compositor itself: GNOME
// Shell's Eval (opened by a test-only extension) and scripts loaded into KWin.
#include "bus_stand_in.h"
#include "memory_preferences.h"
#include "studio_day.h"
#include "wayland_session.h"
#include "workspace_fixture.h"

#include "extension_hint.h"
#include "preferences_window.h"
#include "widget_host.h"
#include "widget_kinds.h"

#include <chrono>
#include <csignal>
#include <fstream>
#include <map>
#include <optional>
#include <thread>

#include <nlohmann/json.hpp>
#include <unistd.h>

namespace tavu {
namespace {

using namespace desktop;

// --- GNOME Shell ---

constexpr const char* kEvalExtension = "unsafe-mode@tests.tavu.app";

// The shell's windows, bottom to top, as the shell sees them.
constexpr const char* kWindowsScript = R"((() => {
    const windows = global.display.sort_windows_by_stacking(
        global.get_window_actors().map(actor => actor.meta_window));
    const switcher = tavuTests.switcherWindows();
    const running = tavuTests.Shell.AppSystem.get_default().get_running().map(app => app.get_id());
    const overview = tavuTests.Workspace.Workspace.prototype._isOverviewWindow;
    return windows.map((window, level) => ({
        title: window.get_title(), pid: window.get_pid(),
        x: window.get_frame_rect().x, y: window.get_frame_rect().y,
        width: window.get_frame_rect().width, level, skipTaskbar: window.skip_taskbar,
        inSwitcher: switcher.includes(window), inOverview: overview(window),
        allWorkspaces: window.is_on_all_workspaces(), running,
    }));
})())";

class GnomeShellTest : public WaylandSession {
  protected:
    void SetUp() override {
        WaylandSession::SetUp();
        const fs::path extensions =
            fs::path(std::getenv("XDG_DATA_HOME")) / "gnome-shell/extensions";
        fs::create_directories(extensions);
        // The extension as the build made it, and the test's own.
        fs::copy(kBuild / "share/gnome-shell/extensions" / ExtensionHint::kExtension,
                 extensions / ExtensionHint::kExtension, fs::copy_options::recursive);
        fs::copy(fs::path(TAVU_TESTS_BUILD_DIR) / "desktop" / kEvalExtension,
                 extensions / kEvalExtension, fs::copy_options::recursive);
        // The shell shows an application's notifications when it knows the application.
        const fs::path applications = fs::path(std::getenv("XDG_DATA_HOME")) / "applications";
        fs::create_directories(applications);
        fs::copy(fs::path(TAVU_SOURCE_DIR) / "packaging/app.tavu.TaVu.Widgets.desktop",
                 applications);
        startShell();
    }

    void startShell() {
        compositor_ = Process({"gnome-shell", "--headless", "--wayland", "--no-x11",
                               "--wayland-display", kSocket, "--virtual-monitor", "1280x800"},
                              output() / "gnome-shell.log");
        ASSERT_TRUE(eventually([this] { return bus_->hasOwner("org.gnome.Shell"); }))
            << test::readFile(output() / "gnome-shell.log");
        // The shell is asked by its own connection, whoever takes its name later.
        shell_ = bus_->owner("org.gnome.Shell");
        ASSERT_TRUE(turn(kEvalExtension, true));
    }

    json extensionInfo(const char* uuid) {
        const auto reply =
            bus_->call(shell_.c_str(), "/org/gnome/Shell", "org.gnome.Shell.Extensions",
                       "GetExtensionInfo", g_variant_new("(s)", uuid));
        json info = json::object();
        if (!reply)
            return info;
        const VariantPtr map(g_variant_get_child_value(reply.get(), 0));
        double state = 0;
        const char* error = nullptr;
        if (g_variant_lookup(map.get(), "state", "d", &state))
            info["state"] = state;
        if (g_variant_lookup(map.get(), "error", "&s", &error))
            info["error"] = error;
        return info;
    }
    // Turned on or off as the Extensions app does it; true once the shell reports it so. The
    // shell takes the name before it has read the installed extensions: asked again until then.
    bool turn(const char* uuid, bool on) {
        constexpr double kEnabled = 1, kDisabled = 2;
        return eventually([&] {
            if (extensionInfo(uuid).value("state", 0.0) == (on ? kEnabled : kDisabled))
                return true;
            bus_->call(shell_.c_str(), "/org/gnome/Shell", "org.gnome.Shell.Extensions",
                       on ? "EnableExtension" : "DisableExtension", g_variant_new("(s)", uuid));
            return false;
        });
    }

    json eval(const std::string& script) {
        std::string problem;
        const auto reply = bus_->call(shell_.c_str(), "/org/gnome/Shell", "org.gnome.Shell", "Eval",
                                      g_variant_new("(s)", script.c_str()), &problem);
        gboolean ok = FALSE;
        const char* result = nullptr;
        if (reply)
            g_variant_get(reply.get(), "(b&s)", &ok, &result);
        if (!ok) {
            ADD_FAILURE() << "the shell did not evaluate: " << problem << (result ? result : "");
            return nullptr;
        }
        return *result ? json::parse(result) : json();
    }
    json windows() { return eval(kWindowsScript); }
    static std::optional<json> titled(const json& windows, const std::string& title) {
        for (const auto& window : windows)
            if (window.value("title", "") == title)
                return window;
        return std::nullopt;
    }
    // Waits until the shell shows a window of `title` that satisfies `holds`.
    bool shows(const std::string& title, const std::function<bool(const json&)>& holds) {
        return eventually([&] {
            const auto window = titled(windows(), title);
            return window && holds(*window);
        });
    }

    std::string shell_; // the shell's unique name on the bus
};

const std::string kCount = "朗序 · 今日来访";
const std::string kSchedule = "朗序 · 今日排班";

TEST_F(GnomeShellTest, TheExtensionKeepsTheWidgetsOnTheDesktop) {
    storePlacements(
        {{"TaVuCount", WidgetPosition{300, 200}}, {"TaVuSchedule", WidgetPosition{600, 300}}});
    ASSERT_TRUE(turn(ExtensionHint::kExtension, true));
    EXPECT_EQ(extensionInfo(ExtensionHint::kExtension).value("error", "?"), "");

    // Started by the shell, each where it was left, out of the window list, the switcher and
    // the dock, on every workspace.
    const auto kept = [](int x, int y) {
        return [x, y](const json& window) {
            return window["x"] == x && window["y"] == y && window["skipTaskbar"] == true &&
                   window["inSwitcher"] == false && window["inOverview"] == false &&
                   window["allWorkspaces"] == true;
        };
    };
    ASSERT_TRUE(shows(kCount, kept(300, 200)))
        << windows().dump() << test::readFile(output() / "gnome-shell.log");
    ASSERT_TRUE(shows(kSchedule, kept(600, 300))) << windows().dump();
    // Only the shell may place them: another program on the bus is refused.
    for (const auto& problem : callLayerAsAnotherProgram(kCount))
        EXPECT_NE(problem.find("AccessDenied"), std::string::npos) << problem;
    // Nor is the program among the running applications the dock shows.
    const json running = titled(windows(), kCount)->at("running");
    EXPECT_EQ(std::ranges::count(running, json("app.tavu.TaVu.Widgets.desktop")), 0) << running;

    // An ordinary window opened meanwhile lies above them, also after a widget is clicked.
    Process ordinary({"weston-flower"}, output() / "flower.log");
    const auto below = [this] {
        const json all = windows();
        const auto count = titled(all, kCount), schedule = titled(all, kSchedule);
        for (const auto& window : all)
            if (window["title"] != kCount && window["title"] != kSchedule &&
                window["skipTaskbar"] == false)
                return count && schedule && count->at("level") < window["level"] &&
                       schedule->at("level") < window["level"];
        return false;
    };
    EXPECT_TRUE(eventually(below)) << windows().dump();
    eval("global.get_window_actors().map(a => a.meta_window).filter(w => w.get_title() === '" +
         kCount + "').forEach(w => w.activate(global.get_current_time())), 0");
    EXPECT_TRUE(eventually(below)) << windows().dump();

    // The program's other windows stay ordinary: the gallery is in the switcher.
    Process gallery({(kBuild / "bin/tavu-widgets").string(), "--gallery"},
                    output() / "gallery.log");
    EXPECT_TRUE(shows("添加小组件", [](const json& window) {
        return window["skipTaskbar"] == false && window["inSwitcher"] == true;
    })) << windows().dump();

    // Moved through the shell (as a drag ends): the new place is kept, and the widgets come
    // back there when the shell starts them again.
    eval("global.get_window_actors().map(a => a.meta_window).filter(w => w.get_title() === '" +
         kSchedule + "').forEach(w => w.move_frame(true, 420, 480)), 0");
    ASSERT_TRUE(eventually([] {
        return storedPosition("TaVuSchedule") == WidgetPosition{420, 480};
    })) << test::readFile(placements());
    ASSERT_TRUE(turn(ExtensionHint::kExtension, false));
    ASSERT_TRUE(turn(ExtensionHint::kExtension, true));
    // The running widgets (now ordinary windows) make way for the shell's own start.
    EXPECT_TRUE(shows(kSchedule, kept(420, 480))) << windows().dump();
    EXPECT_TRUE(shows(kCount, kept(300, 200))) << windows().dump();
}

// Where the shell paints a widget for the first time, an ordinary window already open there stays
// above it: when the extension is turned on with the window open, and when the widgets are
// started again. (Each widget's stacking is read as the stage paints its first frame.)
TEST_F(GnomeShellTest, WidgetsAreBelowFromTheirFirstFrame) {
    storePlacements(
        {{"TaVuCount", WidgetPosition{0, 0}}, {"TaVuSchedule", WidgetPosition{300, 200}}});
    Process ordinary({"weston-flower"}, output() / "flower.log");
    ASSERT_TRUE(eventually([this] { return windows().size() == 1; })) << windows().dump();
    const std::string other = windows()[0].value("title", "");
    eval(R"(globalThis.tavuFirstFrames = [];
        global.display.connect('window-created', (display, window) => {
            const shown = window.connect('shown', () => {
                window.disconnect(shown);
                const painted = global.stage.connect('after-paint', () => {
                    global.stage.disconnect(painted);
                    const order = global.display.sort_windows_by_stacking(
                        global.get_window_actors().map(actor => actor.meta_window));
                    const ordinary = order.findIndex(w => w.get_title() === ')" +
         other + R"(');
                    tavuFirstFrames.push([window.get_title(), order.indexOf(window) < ordinary]);
                });
            });
        }), 0)");
    const auto firstFrames = [this] { return eval("tavuFirstFrames"); };
    const json bothBelow =
        json::array({json::array({kCount, true}), json::array({kSchedule, true})});
    const auto sorted = [](json frames) {
        std::sort(frames.begin(), frames.end());
        return frames;
    };
    ASSERT_TRUE(turn(ExtensionHint::kExtension, true));
    EXPECT_TRUE(eventually([&] { return firstFrames().size() == 2; })) << firstFrames();
    EXPECT_EQ(sorted(firstFrames()), sorted(bothBelow));

    // Started again (退出小组件, then the menu's start): the shell starts them anew.
    eval("tavuFirstFrames.length = 0");
    quitWidgets();
    startWidgets();
    EXPECT_TRUE(eventually([&] { return firstFrames().size() == 2; })) << firstFrames();
    EXPECT_EQ(sorted(firstFrames()), sorted(bothBelow));
}

// A panel that takes the place of a widget (or a monitor gone) brings it back onto what is left.
TEST_F(GnomeShellTest, APanelInTheirPlaceMovesTheWidgetsOntoTheDesktopLeft) {
    storePlacements(
        {{"TaVuCount", WidgetPosition{1000, 100}}, {"TaVuSchedule", WidgetPosition{100, 300}}});
    ASSERT_TRUE(turn(ExtensionHint::kExtension, true));
    ASSERT_TRUE(shows(kCount, [](const json& window) { return window["x"] == 1000; }))
        << windows().dump();
    ASSERT_TRUE(shows(kSchedule, [](const json& window) { return window["x"] == 100; }));
    eval("tavuTests.Main.layoutManager.addChrome(new tavuTests.St.Widget({x: 900, y: 0, "
         "width: 380, height: 800}), {affectsStruts: true}), 0");
    const auto inside = [](const json& window) {
        return window["x"].get<int>() + window["width"].get<int>() <= 900 && window["y"] == 100;
    };
    ASSERT_TRUE(shows(kCount, inside)) << windows().dump();
    const int x = titled(windows(), kCount)->at("x");
    EXPECT_TRUE(eventually([x] {
        return storedPosition("TaVuCount") == WidgetPosition{x, 100};
    })) << test::readFile(placements());
    EXPECT_EQ(titled(windows(), kSchedule)->at("x"), 100);
}

TEST_F(GnomeShellTest, TurnedOffTheWidgetsStayAsOrdinaryWindows) {
    ASSERT_TRUE(turn(ExtensionHint::kExtension, true));
    ASSERT_TRUE(shows(kCount, [](const json& window) { return window["skipTaskbar"] == true; }));
    ASSERT_TRUE(turn(ExtensionHint::kExtension, false));
    EXPECT_TRUE(shows(kCount, [](const json& window) {
        return window["skipTaskbar"] == false && window["inSwitcher"] == true &&
               window["allWorkspaces"] == false;
    })) << windows().dump();
}

TEST_F(GnomeShellTest, WithTheExtensionOffTheUserIsToldOnceHowToTurnItOn) {
    const auto hints = [this] {
        return eval(
            "tavuTests.Main.messageTray.getSources().flatMap(source => source.notifications)"
            ".filter(notification => notification.title === '让小组件留在桌面上').length");
    };
    startWidgets();
    ASSERT_TRUE(shows(kCount, [](const json& window) { return window["skipTaskbar"] == false; }));
    ASSERT_TRUE(eventually([&] { return hints() == 1; })) << hints();
    widgets_.stop();
    ASSERT_TRUE(eventually([&] { return !titled(windows(), kCount); }));
    eval("tavuTests.Main.messageTray.getSources().forEach(source => source.destroy()), 0");
    // Remembered once told; the next start reads it before it asks the shell anything.
    ASSERT_TRUE(fs::exists(placements().parent_path() / "extension-hint-shown"));
    startWidgets();
    ASSERT_TRUE(shows(kCount, [](const json&) { return true; }));
    EXPECT_EQ(hints(), 0);
}

// The hint's button turns the extension on through the shell (no Extensions app is installed
// here): the shell then keeps the widgets on its desktop.
TEST_F(GnomeShellTest, TheHintsButtonTurnsTheExtensionOn) {
    const std::string hint =
        "tavuTests.Main.messageTray.getSources().flatMap(source => source.notifications)"
        ".filter(notification => notification.title === '让小组件留在桌面上')";
    startWidgets();
    ASSERT_TRUE(eventually([&] { return eval(hint + ".length") == 1; }));
    EXPECT_EQ(eval(hint + "[0].actions.map(action => action.label)"), json::array({"打开扩展"}));
    // An action is an object of its own from GNOME 46, a label and a callback before.
    eval(hint + "[0].actions.forEach(action => action.activate ? action.activate() "
                ": action.callback()), 0");
    constexpr double kEnabled = 1;
    EXPECT_TRUE(eventually(
        [&] { return extensionInfo(ExtensionHint::kExtension).value("state", 0.0) == kEnabled; }));
    EXPECT_TRUE(shows(kCount, [](const json& window) {
        return window["skipTaskbar"] == true && window["inSwitcher"] == false;
    })) << windows().dump();
}

// The shell ends at the moment the widgets start (a session ended right after login): the
// widgets end too, whatever the toolkit was doing then, never left running without a display.
TEST_F(GnomeShellTest, TheWidgetsEndWithTheShellAlsoAsTheyStart) {
    for (const auto delay : {0ms, 40ms, 80ms, 120ms, 160ms, 240ms}) {
        if (!compositor_.running())
            startShell();
        startWidgets();
        ASSERT_TRUE(eventually([this] { return widgetsPid() == widgets_.pid(); }));
        std::this_thread::sleep_for(delay); // the moment within the start, not a wait
        compositor_.signal(SIGKILL);
        ASSERT_TRUE(compositor_.wait());
        compositor_ = Process();
        EXPECT_TRUE(widgets_.wait(10s))
            << "still running " << delay.count() << " ms into its start, the shell gone";
        widgets_.stop();
    }
}

// 首选项 tells whether the shell keeps the widgets, and its row turns the extension on through the
// shell; turned off elsewhere (as in the Extensions app), the open window follows at once.
TEST_F(GnomeShellTest, ThePreferencesTellAndTurnTheExtension) {
    // The window opens on the tests' X display, outside the shell, which goes with each test;
    // the app and the shell meet on the bus only. Its settings are the test program's own (the
    // shell's dconf ends with the test's bus).
    ::setenv("GSETTINGS_BACKEND", "memory", 1);
    if (!gdk_display_get_default()) {
        ::setenv("DISPLAY", kXDisplay.c_str(), 1);
        gdk_set_allowed_backends("x11");
        ASSERT_TRUE(gtk_init_check());
    }
    test::MemoryPreferences preferences;
    auto* window = GTK_WINDOW(newPreferencesWindow(nullptr, preferences, {}, bus_->connection()));
    gtk_window_present(window);
    auto* row = ADW_ACTION_ROW(test::findWidget(GTK_WIDGET(window), [](GtkWidget* widget) {
        return ADW_IS_ACTION_ROW(widget) &&
               std::string_view(adw_preferences_row_get_title(ADW_PREFERENCES_ROW(widget))) ==
                   "“朗序小组件”扩展";
    }));
    ASSERT_TRUE(row);
    auto* control = test::findWidget<GtkSwitch>(GTK_WIDGET(row), GTK_TYPE_SWITCH);
    const auto says = [&](std::string_view start, bool on) {
        return test::runUntil([&] {
            return std::string_view(adw_action_row_get_subtitle(row)).starts_with(start) &&
                   gtk_widget_get_visible(GTK_WIDGET(control)) &&
                   gtk_switch_get_active(control) == on && gtk_switch_get_state(control) == on;
        });
    };
    EXPECT_TRUE(says("未开启", false)) << adw_action_row_get_subtitle(row);
    adw_action_row_activate(row); // a click on the row
    EXPECT_TRUE(says("已开启", true)) << adw_action_row_get_subtitle(row);
    constexpr double kEnabled = 1;
    EXPECT_EQ(extensionInfo(kWidgetsExtension).value("state", 0.0), kEnabled);
    ASSERT_TRUE(turn(kWidgetsExtension, false));
    EXPECT_TRUE(says("未开启", false)) << adw_action_row_get_subtitle(row);
    gtk_window_destroy(window);
}

// GNOME Shell takes a notification's body as plain text: a reminder holding markup reads there
// exactly as the studio sent it, neither interpreted nor escaped twice.
TEST_F(GnomeShellTest, AReminderReadsAsTheStudioSentIt) {
    auto session = test::sessionStartingIn("R-1", 5min, "<b>王</b>");
    session["start"] = "<i>09:00</i>";
    session["end"] = "10:00 & 后";
    test::StudioDay day(json::array({session}));
    ASSERT_TRUE(day.signedIn());
    startWidgets();
    const auto reminders = [this] {
        return eval(
            "tavuTests.Main.messageTray.getSources().flatMap(source => source.notifications)"
            ".filter(n => n.title.endsWith('的咨询'))"
            // GNOME 46 and later name the body and its markup flag anew.
            ".map(n => [n.title, n.body ?? n.bannerBodyText,"
            " n.useBodyMarkup ?? n.bannerBodyMarkup])");
    };
    ASSERT_TRUE(eventually([&] { return reminders().size() == 1; })) << reminders();
    EXPECT_EQ(reminders()[0],
              json::array({"5 分钟后：<b>王</b> 的咨询", "<i>09:00</i>\u201310:00 & 后", false}));
}

// A program that takes the shell's name (the shell lets it be replaced) is not heard, and the
// shell itself still is: widgets started then are kept and placed, and stay where they were put.
TEST_F(GnomeShellTest, AProgramThatTakesTheShellsNameIsNotHeard) {
    storePlacements(
        {{"TaVuCount", WidgetPosition{300, 200}}, {"TaVuSchedule", WidgetPosition{600, 300}}});
    ASSERT_TRUE(bus_->takeName("org.gnome.Shell"));
    ASSERT_TRUE(turn(ExtensionHint::kExtension, true));
    ASSERT_TRUE(shows(kCount,
                      [](const json& window) {
                          return window["x"] == 300 && window["y"] == 200 &&
                                 window["skipTaskbar"] == true;
                      }))
        << windows().dump() << test::readFile(output() / "widgets.log");
    for (const auto& problem : callLayerAsAnotherProgram(kCount))
        EXPECT_NE(problem.find("AccessDenied"), std::string::npos) << problem;
    quitWidgets();
    EXPECT_EQ(storedPosition("TaVuCount"), (WidgetPosition{300, 200}));
}

// A window of another program, titled as a widget and with the program's application id, is
// never kept, whether it opened before the widgets or after; the widgets always are.
TEST_F(GnomeShellTest, OnlyTheProgramsOwnWindowsAreKept) {
    storePlacements(
        {{"TaVuCount", WidgetPosition{300, 200}}, {"TaVuSchedule", WidgetPosition{600, 300}}});
    const auto list = [this] { return windows(); };
    const auto ordinary = [](const json& window) {
        return window["skipTaskbar"] == false && window["allWorkspaces"] == false;
    };
    const Process before = windowOfAnotherProgram(kCount);
    ASSERT_TRUE(listsWindow(list, before.pid(), ordinary)) << windows().dump();
    ASSERT_TRUE(turn(ExtensionHint::kExtension, true));
    // Two windows share each title: ours is the one kept (the shell is its client's peer).
    const auto keptAt = [this](const std::string& title, int x, int y) {
        return eventually([&] {
            const json all = windows();
            return std::ranges::any_of(all, [&](const json& window) {
                return window["title"] == title && window["x"] == x && window["y"] == y &&
                       window["skipTaskbar"] == true && window["allWorkspaces"] == true;
            });
        });
    };
    ASSERT_TRUE(keptAt(kCount, 300, 200)) << windows().dump();
    const Process after = windowOfAnotherProgram(kSchedule);
    ASSERT_TRUE(listsWindow(list, after.pid(), ordinary)) << windows().dump();
    EXPECT_TRUE(keptAt(kSchedule, 600, 300)) << windows().dump();
    EXPECT_TRUE(listsWindow(list, before.pid(), ordinary)) << windows().dump();
}

// Widgets that end unasked (a crash, the out-of-memory killer) come back where they were; the
// third end within a minute is the last, told once with a button that tries again. An ordinary
// quit stays ended.
TEST_F(GnomeShellTest, WidgetsThatEndUnaskedComeBack) {
    storePlacements(
        {{"TaVuCount", WidgetPosition{300, 200}}, {"TaVuSchedule", WidgetPosition{600, 300}}});
    ASSERT_TRUE(turn(ExtensionHint::kExtension, true));
    const auto kept = [](const json& window) {
        return window["x"] == 300 && window["y"] == 200 && window["skipTaskbar"] == true;
    };
    ASSERT_TRUE(shows(kCount, kept)) << windows().dump();
    const char* stopped =
        "tavuTests.Main.messageTray.getSources().flatMap(source => source.notifications)"
        ".filter(n => n.title === '桌面小组件多次意外退出')";
    for (const int signal : {SIGKILL, SIGSEGV, SIGKILL}) {
        ASSERT_TRUE(eventually([&] { return widgetsPid() > 0; })) << "started (again)";
        ASSERT_TRUE(shows(kCount, kept)) << windows().dump();
        ASSERT_EQ(eval(std::string(stopped) + ".length"), 0);
        const pid_t ended = widgetsPid();
        ::kill(ended, signal);
        ASSERT_TRUE(eventually([&] { return widgetsPid() != ended; }));
    }
    ASSERT_TRUE(eventually([&] { return eval(std::string(stopped) + ".length") == 1; }));
    EXPECT_FALSE(eventually([&] { return widgetsPid() > 0; }, 5s)) << "no fourth start";

    eval(std::string(stopped) +
         // An action is an object of its own from GNOME 46, a label and a callback before.
         "[0].actions.filter(action => action.label === '重试')"
         ".forEach(action => action.activate ? action.activate() : action.callback()), 0");
    ASSERT_TRUE(eventually([&] { return widgetsPid() > 0; })) << "tried again";
    EXPECT_TRUE(shows(kCount, kept)) << windows().dump();
    bus_->call("app.tavu.TaVu.Widgets", "/app/tavu/TaVu/Widgets", "org.gtk.Actions", "Activate",
               g_variant_new("(sava{sv})", "quit", nullptr, nullptr));
    ASSERT_TRUE(eventually([&] { return widgetsPid() <= 0; }));
    EXPECT_FALSE(eventually([&] { return widgetsPid() > 0; }, 5s)) << "退出小组件 stays";
}

// The shell may say anything: extreme numbers from it are refused before any arithmetic (the
// sanitizer build runs this), and the widgets stay where they were.
TEST_F(GnomeShellTest, ExtremeNumbersFromTheShellAreRefused) {
    storePlacements(
        {{"TaVuCount", WidgetPosition{300, 200}}, {"TaVuSchedule", WidgetPosition{600, 300}}});
    ASSERT_TRUE(turn(ExtensionHint::kExtension, true));
    ASSERT_TRUE(shows(kCount, [](const json& window) {
        return window["x"] == 300 && window["y"] == 200 && window["skipTaskbar"] == true;
    })) << windows().dump();
    // Called from inside the shell, the compositor's own process.
    const auto call = [this](const std::string& method, const std::string& parameters) {
        return eval("(() => { try { tavuTests.Gio.DBus.session.call_sync("
                    "'app.tavu.TaVu.Widgets', '/app/tavu/TaVu/Widgets', '" +
                    std::string(CompositorHelperLayer::kInterface) + "', '" + method +
                    "', new tavuTests.GLib.Variant(" + parameters +
                    "), null, 0, 5000, null); return 'done'; } catch (e) { return e.message; } "
                    "})()");
    };
    const std::string title = json(kCount).dump();
    for (const char* areas :
         {"[[9223372036854775808,0,1280,800]]", "[[-9223372036854775808,0,1280,800]]",
          "[[0,0,18446744073709551615,800]]", "[[-2147483648,-2147483648,2147483647,1]]",
          "[[0,0,1e400,800]]"}) {
        EXPECT_EQ(call("WorkAreas", "'(s)', [" + json(areas).dump() + "]"), "done") << areas;
        EXPECT_EQ(call("Placement", "'(sis)', [" + title + ", 0, " + json(areas).dump() + "]"),
                  "done")
            << areas;
    }
    for (const auto& [x, y] : {std::pair{-2147483648LL, 5LL}, std::pair{5LL, 2147483647LL},
                               std::pair{-2147483648LL, -2147483648LL}, std::pair{32001LL, 0LL}})
        EXPECT_EQ(call("Moved", "'(sii)', [" + title + ", " + std::to_string(x) + ", " +
                                    std::to_string(y) + "]"),
                  "done")
            << x << "," << y;
    // Still heard: a move within the bounds is taken.
    EXPECT_EQ(call("Moved", "'(sii)', [" + title + ", 320, 240]"), "done");
    quitWidgets();
    EXPECT_EQ(storedPosition("TaVuCount"), (WidgetPosition{320, 240}));
}

// --- KWin ---

// KWin's windows, in a script of either Plasma (6 renamed its clients windows).
constexpr const char* kKWinWindows =
    "(workspace.windowList || workspace.clientList).call(workspace)";

class KWinTest : public WaylandSession {
  protected:
    void SetUp() override {
        WaylandSession::SetUp();
        // KWin's program carries a file capability (CAP_SYS_RESOURCE) that a container's
        // bounding set may lack, which fails its start with EPERM; a copy carries none, and
        // KWin runs without it.
        const GCharPtr installed(g_find_program_in_path("kwin_wayland"));
        ASSERT_TRUE(installed) << "kwin_wayland is not installed";
        const fs::path kwin = test::home() / "kwin_wayland";
        fs::copy_file(installed.get(), kwin);
        compositor_ = Process({kwin.string(), "--virtual", "--no-lockscreen", "--socket", kSocket,
                               "--width", "1280", "--height", "800"},
                              log());
        // As at a session's start, the widgets may come before KWin's scripting is there.
        const fs::path socket = fs::path(std::getenv("XDG_RUNTIME_DIR")) / kSocket;
        ASSERT_TRUE(eventually([&] {
            return bus_->hasOwner("org.kde.KWin") && fs::exists(socket);
        })) << test::readFile(log());
    }
    static fs::path log() { return output() / "kwin.log"; }

    // What `body` (a script function's body) returns, run inside KWin; printed to its log.
    // KWin takes its name before its scripting is there: asked again until it takes the script
    // and starts it.
    json run(const std::string& body) {
        const std::string mark = "probe" + std::to_string(++probes_);
        const fs::path script = test::home() / (mark + ".js");
        test::writeFile(script, "print('" + mark + " ' + JSON.stringify((function () {" + body +
                                    "})()));\n");
        bool loaded = false;
        std::string line;
        const auto printed = [&] {
            std::ifstream in(log());
            for (std::string read; std::getline(in, read);)
                if (const auto at = read.find(mark + " "); at != std::string::npos)
                    line = read.substr(at + mark.size() + 1);
            return !line.empty();
        };
        eventually(
            [&] {
                loaded = loaded || bus_->call("org.kde.KWin", "/Scripting",
                                              "org.kde.kwin.Scripting", "loadScript",
                                              g_variant_new("(ss)", script.c_str(), mark.c_str()));
                bus_->call("org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting", "start",
                           nullptr);
                return eventually(printed, 2s);
            },
            20s);
        if (line.empty()) {
            ADD_FAILURE() << "KWin did not run " << mark << "\n" << test::readFile(log());
            return nullptr;
        }
        return json::parse(line);
    }
    json windows() {
        return run(std::string("return ") + kKWinWindows +
                   ".map(w => ({title: w.caption, pid: w.pid, "
                   "x: w.frameGeometry.x, y: w.frameGeometry.y, keepBelow: w.keepBelow, "
                   "skipTaskbar: w.skipTaskbar, skipPager: w.skipPager, "
                   "skipSwitcher: w.skipSwitcher, allDesktops: w.onAllDesktops}));");
    }
    bool shows(const std::string& title, const std::function<bool(const json&)>& holds) {
        return eventually([&] {
            for (const auto& window : windows())
                if (window.value("title", "") == title && holds(window))
                    return true;
            return false;
        });
    }

  private:
    int probes_ = 0;
};

TEST_F(KWinTest, TheScriptKeepsTheWidgetsOnTheDesktop) {
    storePlacements(
        {{"TaVuCount", WidgetPosition{300, 200}}, {"TaVuSchedule", WidgetPosition{600, 300}}});
    startWidgets();
    const auto kept = [](int x, int y) {
        return [x, y](const json& window) {
            return window["x"] == x && window["y"] == y && window["keepBelow"] == true &&
                   window["skipTaskbar"] == true && window["skipPager"] == true &&
                   window["skipSwitcher"] == true && window["allDesktops"] == true;
        };
    };
    ASSERT_TRUE(shows(kCount, kept(300, 200))) << windows().dump() << test::readFile(log());
    ASSERT_TRUE(shows(kSchedule, kept(600, 300))) << windows().dump();

    // Another program's window is left as it is.
    Process ordinary({"weston-flower"}, output() / "flower.log");
    EXPECT_TRUE(eventually([this] {
        const json all = windows();
        return std::ranges::any_of(all, [](const json& window) {
            return window["title"] != kCount && window["title"] != kSchedule &&
                   window["keepBelow"] == false && window["skipTaskbar"] == false;
        });
    })) << windows().dump();

    // The program's other windows stay ordinary: the gallery is in the taskbar.
    Process gallery({(kBuild / "bin/tavu-widgets").string(), "--gallery"},
                    output() / "gallery.log");
    EXPECT_TRUE(shows("添加小组件", [](const json& window) {
        return window["keepBelow"] == false && window["skipTaskbar"] == false;
    })) << windows().dump();

    // Moved in KWin: kept, and where the widgets come back at their next start.
    run(std::string(kKWinWindows) + ".filter(w => w.caption == '" + kSchedule +
        "').forEach(w => { const f = w.frameGeometry; "
        "w.frameGeometry = {x: 420, y: 480, width: f.width, height: f.height}; }); return 0;");
    ASSERT_TRUE(eventually([] {
        return storedPosition("TaVuSchedule") == WidgetPosition{420, 480};
    })) << test::readFile(placements());
    widgets_.stop();
    ASSERT_TRUE(eventually([this] { return !bus_->hasOwner("app.tavu.TaVu.Widgets"); }));
    startWidgets();
    EXPECT_TRUE(shows(kSchedule, kept(420, 480))) << windows().dump();
}

// Each widget is below from its first frame, with another window open where it appears: as
// KWin's loop first turns after the widget's window has come, it is kept below (KWin's layer
// for windows under every ordinary one).
TEST_F(KWinTest, WidgetsAreBelowFromTheirFirstFrame) {
    storePlacements(
        {{"TaVuCount", WidgetPosition{0, 0}}, {"TaVuSchedule", WidgetPosition{300, 200}}});
    Process ordinary({"weston-flower"}, output() / "flower.log");
    ASSERT_TRUE(eventually([this] { return windows().size() == 1; })) << windows().dump();
    run(R"((workspace.windowAdded || workspace.clientAdded).connect(function (window) {
            const timer = new QTimer();
            timer.singleShot = true;
            timer.interval = 0;
            timer.timeout.connect(function () {
                print('tavu-first-frame ' + window.caption + '|' + window.keepBelow);
            });
            timer.start();
        }); return 0;)");
    startWidgets();
    const auto firstFrames = [this] {
        std::map<std::string, std::string> seen;
        std::ifstream in(log());
        for (std::string line; std::getline(in, line);)
            if (const auto at = line.find("tavu-first-frame "); at != std::string::npos) {
                const std::string record = line.substr(at + 17);
                const auto bar = record.rfind('|');
                if (bar != std::string::npos)
                    seen[record.substr(0, bar)] = record.substr(bar + 1);
            }
        return seen;
    };
    ASSERT_TRUE(eventually([&] { return firstFrames().size() >= 2; })) << test::readFile(log());
    EXPECT_EQ(firstFrames()[kCount], "true") << test::readFile(log());
    EXPECT_EQ(firstFrames()[kSchedule], "true") << test::readFile(log());
}

// Under KWin, a program that holds GNOME Shell's name (or any other) is not taken for the
// compositor: KWin's script keeps the widgets, and the program is not heard.
TEST_F(KWinTest, AProgramThatHoldsAShellsNameIsNotHeard) {
    storePlacements(
        {{"TaVuCount", WidgetPosition{300, 200}}, {"TaVuSchedule", WidgetPosition{600, 300}}});
    ASSERT_TRUE(bus_->takeName("org.gnome.Shell"));
    startWidgets();
    ASSERT_TRUE(shows(kCount,
                      [](const json& window) {
                          return window["x"] == 300 && window["y"] == 200 &&
                                 window["keepBelow"] == true;
                      }))
        << windows().dump() << test::readFile(log());
    for (const auto& problem : callLayerAsAnotherProgram(kCount))
        EXPECT_NE(problem.find("AccessDenied"), std::string::npos) << problem;
    quitWidgets();
    EXPECT_EQ(storedPosition("TaVuCount"), (WidgetPosition{300, 200}));
}

// KWin 5 marks the second window of one caption (" <2>"): a window of another program titled as
// a widget, opened before the widgets, makes theirs "… <2>" (KWin 6 marks none). Ours are still
// kept, placed and followed; the other program's windows, before or after, never are.
TEST_F(KWinTest, OnlyTheProgramsOwnWindowsAreKept) {
    storePlacements(
        {{"TaVuCount", WidgetPosition{300, 200}}, {"TaVuSchedule", WidgetPosition{600, 300}}});
    const auto list = [this] { return windows(); };
    const auto ordinary = [](const json& window) {
        return window["keepBelow"] == false && window["skipTaskbar"] == false &&
               window["allDesktops"] == false;
    };
    const Process before = windowOfAnotherProgram(kCount);
    ASSERT_TRUE(listsWindow(list, before.pid(), ordinary)) << windows().dump();
    startWidgets();
    const auto keptAt = [](int x, int y) {
        return [=](const json& window) {
            return window["title"].get<std::string>().starts_with(kCount) && window["x"] == x &&
                   window["y"] == y && window["keepBelow"] == true &&
                   window["skipTaskbar"] == true && window["allDesktops"] == true;
        };
    };
    ASSERT_TRUE(eventually([&] { return widgets_.pid() > 0; }));
    ASSERT_TRUE(listsWindow(list, widgets_.pid(), keptAt(300, 200))) << windows().dump();
    const Process after = windowOfAnotherProgram(kSchedule);
    ASSERT_TRUE(listsWindow(list, after.pid(), ordinary)) << windows().dump();
    EXPECT_TRUE(listsWindow(list, widgets_.pid(), [](const json& window) {
        return window["title"].get<std::string>().starts_with(kSchedule) &&
               window["keepBelow"] == true && window["x"] == 600 && window["y"] == 300;
    })) << windows().dump();
    EXPECT_TRUE(listsWindow(list, before.pid(), ordinary)) << windows().dump();

    // Moved in KWin: the move is the widget's, whatever KWin calls it.
    run(std::string(kKWinWindows) + ".filter(w => w.pid == " + std::to_string(widgets_.pid()) +
        " && w.caption.startsWith('" + kCount +
        "')).forEach(w => { const f = w.frameGeometry; "
        "w.frameGeometry = {x: 420, y: 480, width: f.width, height: f.height}; }); return 0;");
    EXPECT_TRUE(eventually([] {
        return storedPosition("TaVuCount") == WidgetPosition{420, 480};
    })) << test::readFile(placements());
}

// A desktop's notification server as a program sees it: what it was asked to show, and the
// user's click on a button. A stand-in: Plasma's own needs a whole Plasma session.
class NotificationsStandIn {
  public:
    struct Shown {
        guint32 id = 0;
        std::string summary;
        std::vector<std::string> actions; // key, label, key, label…
    };

    explicit NotificationsStandIn(const std::string& bus)
        : service_(bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                   kInterface, [this](const char* method, GVariant* parameters) {
                       return answer(method, parameters);
                   }) {}

    std::vector<Shown> shown() {
        const std::lock_guard lock(mutex_);
        return shown_;
    }
    // The user presses the button of `label` on the notification `shown`.
    void press(const Shown& shown, const std::string& label) {
        for (std::size_t i = 0; i + 1 < shown.actions.size(); i += 2)
            if (shown.actions[i + 1] == label)
                service_.emit("org.freedesktop.Notifications", "ActionInvoked",
                              g_variant_new("(us)", shown.id, shown.actions[i].c_str()));
    }

  private:
    static constexpr char kInterface[] = R"(<node>
        <interface name="org.freedesktop.Notifications">
        <method name="Notify"><arg type="s" direction="in"/><arg type="u" direction="in"/>
          <arg type="s" direction="in"/><arg type="s" direction="in"/>
          <arg type="s" direction="in"/><arg type="as" direction="in"/>
          <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
          <arg type="u" direction="out"/></method>
        <method name="CloseNotification"><arg type="u" direction="in"/></method>
        <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
        </interface></node>)";

    GVariant* answer(const char* method, GVariant* parameters) {
        if (!g_str_equal(method, "Notify"))
            return nullptr;
        const char* summary = nullptr;
        char** given = nullptr;
        g_variant_get(parameters, "(&su&s&s&s^as@a{sv}i)", nullptr, nullptr, nullptr, &summary,
                      nullptr, &given, nullptr, nullptr);
        const UniquePtr<char*, g_strfreev> actions(given);
        const std::lock_guard lock(mutex_);
        Shown shown{++ids_, summary, {}};
        for (char** action = actions.get(); action && *action; ++action)
            shown.actions.emplace_back(*action);
        shown_.push_back(std::move(shown));
        return g_variant_new("(u)", ids_);
    }

    std::mutex mutex_;
    std::vector<Shown> shown_; // guarded by mutex_
    guint32 ids_ = 0;          // guarded by mutex_
    test::BusStandIn service_; // last: it answers with the members above
};

// Widgets that end unasked come back, started by KWin's script through the bus; the third end
// within a minute is the last, and the program only says so, with a button that tries again.
// An ordinary quit takes the script along and stays ended.
TEST_F(KWinTest, WidgetsThatEndUnaskedComeBack) {
    // The program as the package makes it activatable on the bus.
    test::writeFile(fs::path(std::getenv("XDG_DATA_HOME")) /
                        "dbus-1/services/app.tavu.TaVu.Widgets.service",
                    "[D-BUS Service]\nName=app.tavu.TaVu.Widgets\nExec=" +
                        (kBuild / "bin/tavu-widgets").string() + " --gapplication-service\n");
    bus_->call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
               "ReloadConfig", nullptr);
    NotificationsStandIn notifications(bus_->address());
    storePlacements(
        {{"TaVuCount", WidgetPosition{300, 200}}, {"TaVuSchedule", WidgetPosition{600, 300}}});
    startWidgets();
    const auto kept = [](const json& window) {
        return window["x"] == 300 && window["y"] == 200 && window["keepBelow"] == true;
    };
    const auto stopped = [&] {
        return std::ranges::count_if(notifications.shown(), [](const auto& shown) {
            return shown.summary == "桌面小组件多次意外退出";
        });
    };
    for (const int signal : {SIGKILL, SIGSEGV, SIGKILL}) {
        ASSERT_TRUE(shows(kCount, kept)) << windows().dump() << test::readFile(log());
        ASSERT_EQ(stopped(), 0);
        const pid_t ended = widgetsPid();
        ASSERT_GT(ended, 0);
        ::kill(ended, signal);
        ASSERT_TRUE(eventually([&] { return widgetsPid() != ended; }));
    }
    ASSERT_TRUE(eventually([&] { return stopped() == 1; })) << test::readFile(log());
    EXPECT_FALSE(eventually(
        [&] {
            const json all = windows();
            return std::ranges::any_of(all, [](const json& w) { return w["title"] == kCount; });
        },
        5s))
        << "no fourth start";

    notifications.press(notifications.shown().back(), "重试");
    EXPECT_TRUE(shows(kCount, kept)) << windows().dump();
    bus_->call("app.tavu.TaVu.Widgets", "/app/tavu/TaVu/Widgets", "org.gtk.Actions", "Activate",
               g_variant_new("(sava{sv})", "quit", nullptr, nullptr));
    ASSERT_TRUE(eventually([&] { return widgetsPid() <= 0; }));
    EXPECT_FALSE(eventually([&] { return widgetsPid() > 0; }, 5s)) << "退出小组件 stays";
}

// --- A compositor with no helper ---

class WestonTest : public WaylandSession {
  protected:
    void SetUp() override {
        WaylandSession::SetUp();
        compositor_ = Process({"weston", "--backend=headless-backend.so", "--socket", kSocket,
                               "--idle-time=0", "--width=1280", "--height=800"},
                              output() / "weston.log");
        const fs::path socket = fs::path(std::getenv("XDG_RUNTIME_DIR")) / kSocket;
        ASSERT_TRUE(eventually([&] { return fs::exists(socket); }))
            << test::readFile(output() / "weston.log");
    }
};

TEST_F(WestonTest, WithoutAHelperTheWidgetsAreOrdinaryWindows) {
    storePlacements({{"TaVuCount", WidgetPosition{300, 200}}, {"TaVuSchedule", std::nullopt}});
    startWidgets();
    // Each widget is an application window (its actions are on the bus), and the program
    // keeps running with them.
    const auto windowNodes = [this] {
        const auto reply = bus_->call("app.tavu.TaVu.Widgets", "/app/tavu/TaVu/Widgets/window",
                                      "org.freedesktop.DBus.Introspectable", "Introspect", nullptr);
        const char* xml = nullptr;
        if (reply)
            g_variant_get(reply.get(), "(&s)", &xml);
        const std::string text = xml ? xml : "";
        std::size_t nodes = 0;
        for (auto at = text.find("<node name="); at != std::string::npos;
             at = text.find("<node name=", at + 1))
            ++nodes;
        return nodes;
    };
    ASSERT_TRUE(eventually([&] { return windowNodes() == 2; }))
        << test::readFile(output() / "widgets.log");
    EXPECT_TRUE(widgets_.running());
    // Where the compositor put them is not known: the stored places are left as they were.
    EXPECT_EQ(loadPlacements(placements()).widgets,
              (std::vector<WidgetPlacement>{{"TaVuCount", WidgetPosition{300, 200}},
                                            {"TaVuSchedule", std::nullopt}}));
    const std::string log = test::readFile(output() / "widgets.log");
    EXPECT_EQ(log.find("CRITICAL"), std::string::npos) << log;

    // With no helper to speak to, the layer is not served: another program on the bus places
    // nothing.
    for (const auto& problem : callLayerAsAnotherProgram(kCount))
        EXPECT_NE(problem.find("Unknown"), std::string::npos) << problem;
    EXPECT_EQ(storedPosition("TaVuCount"), (WidgetPosition{300, 200}));
}

// Where no shell owns its name, a program that takes it first is still no compositor: it places
// nothing, and the widgets are ordinary windows.
TEST_F(WestonTest, AProgramThatTakesAShellsNameIsNoCompositor) {
    storePlacements({{"TaVuCount", WidgetPosition{300, 200}}, {"TaVuSchedule", std::nullopt}});
    ASSERT_TRUE(bus_->takeName("org.gnome.Shell"));
    // Nor does the environment make weston a shell.
    ::setenv("XDG_CURRENT_DESKTOP", "GNOME", 1);
    startWidgets();
    ::unsetenv("XDG_CURRENT_DESKTOP");
    ASSERT_TRUE(eventually([this] { return bus_->hasOwner("app.tavu.TaVu.Widgets"); }));
    for (const auto& problem : callLayerAsAnotherProgram(kCount))
        EXPECT_TRUE(problem.find("AccessDenied") != std::string::npos ||
                    problem.find("Unknown") != std::string::npos)
            << problem;
    quitWidgets();
    EXPECT_EQ(storedPosition("TaVuCount"), (WidgetPosition{300, 200}));
}

} // namespace
} // namespace tavu
