#include "loopback_server.h"
#include "schedule_provider.h"
#include "settings.h"
#include "test_environment.h"
#include "url_recorder.h"
#include "widget_center.h"
#include "widget_data.h"
#include "widget_host.h"
#include "workspace_fixture.h"

#include "autostart.h"
#include "card_area.h"
#include "compositor_process.h"
#include "process.h"

#include <algorithm>
#include <csignal>
#include <mutex>

#include <sys/stat.h>

#include <gtest/gtest.h>

namespace tavu {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;
using test::runUntil;

double ms(std::chrono::system_clock::time_point t) {
    return std::chrono::duration<double, std::milli>(t.time_since_epoch()).count();
}

class WidgetHostTest : public ::testing::Test {
  protected:
    test::LoopbackServer server;
    std::atomic<int> requests = 0;
    std::atomic<int> count = 2;
    // The one session's client, as the server sends it.
    std::string name = "甲";
    std::mutex nameMutex;
    std::atomic<bool> stall = false;
    GtkApplication* application = nullptr;
    std::unique_ptr<WidgetHost> host;

    void SetUp() override {
        gtk_init();
        server.server.Get("/api/counselor/widget",
                          [this](const httplib::Request& request, httplib::Response& response) {
                              ++requests;
                              if (stall)
                                  server.waitUntilReleased(20s);
                              const auto now = std::chrono::system_clock::now();
                              const std::lock_guard lock(nameMutex);
                              const json sessions = json::array({{{"start", "08:00"},
                                                                  {"end", "08:50"},
                                                                  {"name", name},
                                                                  {"id", "R-7"},
                                                                  {"startEpoch", ms(now - 2h)},
                                                                  {"endEpoch", ms(now - 1h)}}});
                              response.set_content(json{{"loggedIn", true},
                                                        {"date", request.get_param_value("date")},
                                                        {"count", count.load()},
                                                        {"sessions", sessions}}
                                                       .dump(),
                                                   "application/json");
                          });
        server.start();
        application = test::testApplication();
    }
    void TearDown() override {
        host.reset();
        server.stop();
        WidgetHost::undoTime = defaultUndoTime;
    }
    const std::chrono::milliseconds defaultUndoTime = WidgetHost::undoTime;

    PlacedWidget& widget(std::size_t index) { return *host->widgets().at(index); }
    GtkWidget* windowOf(std::size_t index) { return GTK_WIDGET(widget(index).window()); }
    std::vector<std::string> storedKinds() {
        std::vector<std::string> kinds;
        for (const auto& placement : loadPlacements(placementsFile()).widgets)
            kinds.push_back(placement.kind);
        return kinds;
    }
    // The gallery's first 添加.
    GtkWidget* galleryAdd() {
        return test::findWidget(GTK_WIDGET(host->gallery()), [](GtkWidget* found) {
            return GTK_IS_BUTTON(found) &&
                   g_strcmp0(gtk_button_get_label(GTK_BUTTON(found)), "添加") == 0;
        });
    }
    std::string headline() {
        const auto entry = host->dueEntry();
        return entry ? entry->headline() : "";
    }
};

TEST_F(WidgetHostTest, ShowsBothWidgetsAndFollowsTheAppsReloadSignal) {
    WidgetData::publish("{}", "tok", server.url(""), true);
    host = std::make_unique<WidgetHost>(application, WidgetHost::Options{});
    ASSERT_EQ(host->widgets().size(), 2u);
    EXPECT_STREQ(gtk_window_get_title(widget(0).window()), "朗序 · 今日来访");
    EXPECT_STREQ(gtk_window_get_title(widget(1).window()), "朗序 · 今日排班");
    ASSERT_TRUE(runUntil([&] { return headline() == "今日预约 2 位"; }));

    count = 5;
    WidgetCenter::reloadAllTimelines(); // what the app does after each publish
    EXPECT_TRUE(runUntil([&] { return headline() == "今日预约 5 位"; }));

    WidgetData::publish("{}", "", "", true); // signed out in the app
    WidgetCenter::reloadAllTimelines();
    EXPECT_TRUE(runUntil([&] { return headline() == "登录后查看排班"; }));
}

TEST_F(WidgetHostTest, NeverRunsTwoRequestsAtOnceForOneWidget) {
    WidgetData::publish("{}", "tok", server.url(""), true);
    stall = true;
    host = std::make_unique<WidgetHost>(application,
                                        WidgetHost::Options{{&TaVuWidgets::body[0]}, false});
    ASSERT_TRUE(runUntil([&] { return requests == 1; }));
    // The rule itself is TimelineSubscription's (a unit table); here the host keeps it: the
    // reloads asked while the request hangs are one request after its answer.
    for (int i = 0; i < 3; ++i)
        host->reloadAllTimelines();
    stall = false;
    server.stop(); // releases the stalled answer; the one queued reload then runs
    EXPECT_TRUE(runUntil([&] { return host->subscription().received() == 2; }));
    EXPECT_EQ(requests, 1) << "the repeated request found the server gone";
}

TEST_F(WidgetHostTest, AHangingRequestNeverHoldsUpTheDisplay) {
    WidgetData::publish("{}", "tok", server.url(""), true);
    stall = true;
    host = std::make_unique<WidgetHost>(application, WidgetHost::Options{});
    ASSERT_TRUE(runUntil([&] { return requests == 1; }));

    // While the answer hangs, the main loop keeps running and the windows keep drawing.
    struct Ticks {
        std::chrono::steady_clock::time_point last = std::chrono::steady_clock::now();
        std::chrono::steady_clock::duration longestGap{};
        int count = 0;
    } ticks;
    const guint source = g_timeout_add(
        10,
        [](gpointer data) -> gboolean {
            auto& t = *static_cast<Ticks*>(data);
            const auto now = std::chrono::steady_clock::now();
            t.longestGap = std::max(t.longestGap, now - t.last);
            t.last = now;
            ++t.count;
            return G_SOURCE_CONTINUE;
        },
        &ticks);
    for (int i = 0; i < 20; ++i) {
        gtk_widget_queue_draw(GTK_WIDGET(widget(i % 2).window()));
        host->reloadAllTimelines();
        test::runFor(50ms);
    }
    g_source_remove(source);
    EXPECT_EQ(host->subscription().received(), 0) << "the answer did not hang";
    EXPECT_GT(ticks.count, 20);
    // A loop blocked by the request would stall until it ends: no sooner than its timeout, as
    // the server holds it longer. A draw or a busy machine never takes half of that.
    static_assert(ScheduleProvider::requestTimeout >= 8s);
    EXPECT_LT(ticks.longestGap, 4s);
    stall = false;
    server.stop();
}

// The desktop's close (Alt+F4) destroys a widget's window: the widget goes with it, and the
// next answer, wake-up or reload signal reaches only the widgets that remain.
TEST_F(WidgetHostTest, ClosingAWidgetsWindowRemovesThatWidget) {
    WidgetData::publish("{}", "tok", server.url(""), true);
    stall = true;
    host = std::make_unique<WidgetHost>(application, WidgetHost::Options{});
    ASSERT_TRUE(runUntil([&] { return requests == 1; })) << "one request for both widgets";
    gtk_window_destroy(widget(0).window());
    ASSERT_EQ(host->widgets().size(), 1u);
    EXPECT_STREQ(gtk_window_get_title(widget(0).window()), "朗序 · 今日排班");

    stall = false;
    server.release(); // the hanging answer arrives
    ASSERT_TRUE(runUntil([&] { return host->subscription().received() == 1; }));
    WidgetCenter::reloadAllTimelines();
    ASSERT_TRUE(runUntil([&] { return host->subscription().received() == 2; }));
    EXPECT_EQ(requests, 2);

    // The last widget's window closes too: nothing is left, and the host goes cleanly, keeping
    // the removal although the program ends before the placements' usual delay.
    gtk_window_destroy(widget(0).window());
    EXPECT_TRUE(host->widgets().empty());
    host->reloadAllTimelines();
    host.reset();
    EXPECT_TRUE(loadPlacements(placementsFile()).widgets.empty());
}

TEST_F(WidgetHostTest, ClicksOpenTheLinkOrTheWidgetUrl) {
    const fs::path opened = test::recordOpenedUrls();
    WidgetData::publish("{}", "tok", server.url(""), true);
    host = std::make_unique<WidgetHost>(application, WidgetHost::Options{});
    ASSERT_TRUE(runUntil([&] { return headline() == "今日预约 2 位"; }));

    const auto entry = *host->dueEntry();
    const CardLayout layout =
        cardFor(TaVuWidgets::body[1], entry).layout(std::chrono::system_clock::now());
    ASSERT_EQ(layout.links.size(), 3u);
    const auto centre = [](const Rect& r) {
        return std::pair(r.x + r.width / 2, r.y + r.height / 2);
    };
    const auto [linkX, linkY] = centre(layout.links[0].frame);
    widget(1).click(linkX, linkY);
    const auto [buttonX, buttonY] = centre(layout.links[2].frame);
    widget(1).click(buttonX, buttonY);
    widget(1).click(5, 5);
    widget(0).click(85, 120); // the small card's label is not a link
    const std::string expected =
        "tavu://record/R-7\ntavu://client-create\ntavu://schedule\ntavu://booking\n";
    EXPECT_TRUE(runUntil([&] { return test::readFile(opened).size() >= expected.size(); }));
    // Each opener is its own process: compare without caring for their order.
    EXPECT_EQ(test::lines(test::readFile(opened)), test::lines(expected));
}

TEST_F(WidgetHostTest, BeforeTheFirstAnswerTheCachedScheduleIsShown) {
    const json cached = {{"loggedIn", true},
                         {"date", localDateText(std::chrono::system_clock::now())},
                         {"count", 3}};
    stall = true;
    for (const bool redacted : {false, true}) {
        server.hold(); // the answers of this round hang too
        WidgetData::publish(cached.dump(), "tok", server.url(""), true);
        host = std::make_unique<WidgetHost>(application, WidgetHost::Options{{}, redacted});
        ASSERT_TRUE(runUntil([&] { return requests >= 1; }));
        for (std::size_t i = 0; i < 2; ++i)
            EXPECT_EQ(widget(i).layoutNow().texts.at(1).text, "今日预约 3 位")
                << "redacted " << redacted;
        server.release();
        host.reset();
        requests = 0;
    }
    stall = false;
}

// The preferences' 隐藏来访者姓名 reaches running widgets with the app's reload signal.
TEST_F(WidgetHostTest, TheSettingToHideNamesIsFollowedWithoutARestart) {
    WidgetData::publish("{}", "tok", server.url(""), true);
    host = std::make_unique<WidgetHost>(application, WidgetHost::Options{});
    // The session rows' links carry the names; hidden, the rows go from what is drawn.
    const auto showsName = [&] {
        return std::ranges::any_of(widget(1).layoutNow().links,
                                   [](const CardLink& link) { return link.privacySensitive; });
    };
    ASSERT_TRUE(runUntil(showsName));
    // As the app's preferences change it: the setting alone, no reload signal.
    const GObjectPtr<GSettings> settings = Settings::open();
    for (const bool hide : {true, false}) {
        g_settings_set_boolean(settings.get(), "hide-names", hide);
        EXPECT_TRUE(runUntil([&] { return showsName() != hide; })) << "hide " << hide;
    }
}

// The reminders' lead is a setting: the menu changes it, and the lead an earlier version kept
// among the placements is carried over once.
TEST_F(WidgetHostTest, TheRemindersLeadIsASettingCarriedOverFromThePlacements) {
    ASSERT_TRUE(storePlacements(placementsFile(), {{{"TaVuCount", std::nullopt}}, 5}));
    host = std::make_unique<WidgetHost>(application, WidgetHost::Options{});
    const GObjectPtr<GSettings> settings = Settings::open();
    EXPECT_EQ(host->reminderMinutes(), 5);
    EXPECT_EQ(g_settings_get_int(settings.get(), "reminder-minutes"), 5);
    gtk_widget_activate_action(windowOf(0), "widget.reminder", "i", 15);
    EXPECT_EQ(g_settings_get_int(settings.get(), "reminder-minutes"), 15);
    g_settings_set_int(settings.get(), "reminder-minutes", 0);
    EXPECT_EQ(host->reminderMinutes(), 0);
    // No longer among the placements; a later start keeps the setting.
    host.reset();
    EXPECT_EQ(loadPlacements(placementsFile()).reminderMinutes, std::nullopt);
    host = std::make_unique<WidgetHost>(application, WidgetHost::Options{});
    EXPECT_EQ(host->reminderMinutes(), 0);
}

// What the widget's menu offers, through the window's actions the menu items name.
TEST_F(WidgetHostTest, MenuRemovesAddsRefreshesOpensAndQuits) {
    const fs::path opened = test::recordOpenedUrls();
    WidgetData::publish("{}", "tok", server.url(""), true);
    host = std::make_unique<WidgetHost>(application, WidgetHost::Options{});
    ASSERT_TRUE(runUntil([&] { return host->subscription().received() == 1; }));

    gtk_widget_activate_action(windowOf(1), "widget.refresh", nullptr);
    EXPECT_TRUE(runUntil([&] { return host->subscription().received() == 2; }));
    gtk_widget_activate_action(windowOf(1), "widget.open-app", nullptr);
    EXPECT_TRUE(runUntil([&] { return test::readFile(opened) == "app\n"; }));

    // Removed at once (and stored so), with 撤销 offered for a while: taken back, then for good.
    // The first offer outlasts the slowest run (it ends with the undo); the second is waited out.
    WidgetHost::undoTime = 10min;
    gtk_widget_activate_action(windowOf(0), "widget.remove", nullptr);
    ASSERT_TRUE(runUntil([&] { return widget(0).removalPending(); }));
    EXPECT_TRUE(runUntil([&] { return storedKinds() == std::vector<std::string>{"TaVuSchedule"}; }))
        << "the removal was not stored";
    // 撤销, named for a screen reader by its word alone, undoes.
    GtkWidget* undo = test::findWidget(GTK_WIDGET(windowOf(0)), [](GtkWidget* found) {
        return GTK_IS_BUTTON(found) && gtk_widget_get_mapped(found) &&
               g_strcmp0(gtk_button_get_label(GTK_BUTTON(found)), "撤销(_U)") == 0;
    });
    ASSERT_TRUE(undo);
    gtk_test_accessible_assert_property(undo, GTK_ACCESSIBLE_PROPERTY_LABEL, "撤销");
    gtk_widget_activate(undo); // clicked once the press has shown
    EXPECT_TRUE(runUntil([&] { return !widget(0).removalPending(); }));
    EXPECT_TRUE(runUntil([&] {
        return storedKinds() == std::vector<std::string>{"TaVuCount", "TaVuSchedule"};
    })) << "the undo was not stored";
    WidgetHost::undoTime = 200ms;
    gtk_widget_activate_action(windowOf(0), "widget.remove", nullptr);
    ASSERT_TRUE(runUntil([&] { return host->widgets().size() == 1u; }));
    EXPECT_TRUE(
        runUntil([&] { return storedKinds() == std::vector<std::string>{"TaVuSchedule"}; }));

    gtk_widget_activate_action(windowOf(0), "widget.add", nullptr);
    ASSERT_NE(host->gallery(), nullptr);
    // The gallery's 添加 of the first kind, found as a user finds it.
    GtkWidget* add = galleryAdd();
    ASSERT_NE(add, nullptr);
    g_signal_emit_by_name(add, "clicked");
    ASSERT_EQ(host->widgets().size(), 2u);
    EXPECT_STREQ(gtk_window_get_title(widget(1).window()), "朗序 · 今日来访");
    EXPECT_EQ(widget(1).layoutNow().texts.at(1).text, "今日预约 2 位")
        << "the added widget waits for a timeline the others have";
    EXPECT_TRUE(runUntil([&] {
        return storedKinds() == std::vector<std::string>{"TaVuSchedule", "TaVuCount"};
    }));

    gtk_widget_activate_action(windowOf(0), "widget.quit", nullptr);
    EXPECT_TRUE(host->widgets().empty());
    EXPECT_EQ(host->gallery(), nullptr);
    // The host writes a change still waiting when it goes: a removal counted after the quit
    // would be written now.
    host.reset();
    EXPECT_EQ(storedKinds(), (std::vector<std::string>{"TaVuSchedule", "TaVuCount"}))
        << "quitting kept the placements";
}

// A file of fifteen placements: twelve widgets are shown and share one request per reload;
// the gallery says why it adds no more; the entries not shown stay in the file.
TEST_F(WidgetHostTest, TwelveWidgetsAtMostShareOneRequestPerReload) {
    StoredWidgets many;
    for (int i = 0; i < 15; ++i)
        many.widgets.push_back({i % 2 ? "TaVuSchedule" : "TaVuCount", WidgetPosition{i * 20, 0}});
    ASSERT_TRUE(storePlacements(placementsFile(), many));
    WidgetData::publish("{}", "tok", server.url(""), true);
    host = std::make_unique<WidgetHost>(application, WidgetHost::Options{});
    ASSERT_EQ(host->widgets().size(), kMostWidgets);
    ASSERT_TRUE(runUntil([&] { return host->subscription().received() == 1; }));
    EXPECT_EQ(requests, 1);
    for (std::size_t i = 0; i < kMostWidgets; ++i)
        EXPECT_EQ(widget(i).layoutNow().texts.at(1).text, "今日预约 2 位") << i;
    WidgetCenter::reloadAllTimelines();
    ASSERT_TRUE(runUntil([&] { return host->subscription().received() == 2; }));
    EXPECT_EQ(requests, 2);

    EXPECT_FALSE(host->add(TaVuWidgets::body[0]));
    host->showGallery();
    GtkWidget* add = galleryAdd();
    ASSERT_NE(add, nullptr);
    EXPECT_FALSE(gtk_widget_get_sensitive(add));
    EXPECT_NE(test::findWidget(GTK_WIDGET(host->gallery()),
                               [](GtkWidget* found) {
                                   return GTK_IS_LABEL(found) && gtk_widget_get_visible(found) &&
                                          std::string(gtk_label_get_text(GTK_LABEL(found)))
                                              .starts_with("已放置 12 个小组件");
                               }),
              nullptr);

    // The gallery closes as a dialog does.
    for (const char* keys : {"Escape", "<Control>w"}) {
        host->showGallery();
        ASSERT_NE(host->gallery(), nullptr);
        EXPECT_TRUE(test::pressShortcut(GTK_WIDGET(host->gallery()), keys)) << keys;
        EXPECT_TRUE(runUntil([&] { return host->gallery() == nullptr; })) << keys;
    }
    host->showGallery();
    add = galleryAdd();

    // One removed: the gallery adds again, and the file keeps the three it never showed.
    widget(0).removeWithUndo();
    EXPECT_FALSE(gtk_widget_get_sensitive(add)) << "a removal pending undo still counts";
    gtk_window_destroy(widget(0).window());
    EXPECT_TRUE(gtk_widget_get_sensitive(add));
    host.reset();
    const auto stored = loadPlacements(placementsFile()).widgets;
    EXPECT_EQ(stored.size(), 14u);
    EXPECT_EQ(stored.back(), many.widgets.back());
}

// Without the server, the cards show the cached schedule and say when it was stored.
TEST_F(WidgetHostTest, OfflineCardsSayWhenTheyLastSynced) {
    const json cached = {{"loggedIn", true},
                         {"date", localDateText(std::chrono::system_clock::now())},
                         {"count", 4}};
    WidgetData::publish(cached.dump(), "tok", server.url(""), true);
    server.stop();
    host = std::make_unique<WidgetHost>(application, WidgetHost::Options{});
    ASSERT_TRUE(runUntil([&] { return host->subscription().received() == 1; }));
    const auto synced = WidgetData::modified(WidgetData::scheduleFile);
    ASSERT_TRUE(synced);
    const CardLayout layout = widget(1).layoutNow();
    EXPECT_EQ(layout.texts.at(1).text, "今日预约 4 位");
    const std::string footer = offlineFooter(synced, std::chrono::system_clock::now());
    EXPECT_TRUE(footer.starts_with("离线 · ") && footer.ends_with(" 同步") &&
                footer != "离线 · 最近同步")
        << footer;
    EXPECT_TRUE(std::ranges::any_of(layout.texts,
                                    [&](const CardText& text) { return text.text == footer; }));
}

TEST_F(WidgetHostTest, TheMenusLoginCheckWritesAndRemovesTheAutostartEntry) {
    host = std::make_unique<WidgetHost>(application, WidgetHost::Options{});
    const fs::path entry =
        fs::path(std::getenv("XDG_CONFIG_HOME")) / "autostart" / Autostart::entryName;
    gtk_widget_activate_action(windowOf(0), "widget.autostart", nullptr); // a check item toggles
    EXPECT_TRUE(Autostart::enabled());
    EXPECT_NE(test::readFile(entry).find("/bin/tavu-widgets\"\n"), std::string::npos)
        << test::readFile(entry);
    gtk_widget_activate_action(windowOf(0), "widget.autostart", nullptr);
    EXPECT_FALSE(fs::exists(entry));
}

// Tab reaches the card, then each of its links; Enter opens what has the focus. A screen
// reader reads the card's name, headline and rows.
TEST_F(WidgetHostTest, KeyboardAndScreenReaderReachTheCardAndItsLinks) {
    // The studio's text is drawn and read as the text it is, markup and controls included.
    const std::string hostile = "<b>甲</b> &amp; <img src='https://evil.example/i.png'/>\u202e";
    {
        const std::lock_guard lock(nameMutex);
        name = hostile;
    }
    const fs::path opened = test::recordOpenedUrls();
    WidgetData::publish("{}", "tok", server.url(""), true);
    host = std::make_unique<WidgetHost>(application, WidgetHost::Options{});
    ASSERT_TRUE(runUntil([&] { return headline() == "今日预约 2 位"; }));

    GtkWidget* window = windowOf(1);
    if (!gtk_root_get_focus(GTK_ROOT(window)))
        gtk_widget_child_focus(window, GTK_DIR_TAB_FORWARD);
    std::vector<GtkWidget*> reached{gtk_root_get_focus(GTK_ROOT(window))};
    for (int i = 0; i < 4; ++i) {
        gtk_widget_child_focus(window, GTK_DIR_TAB_FORWARD);
        reached.push_back(gtk_root_get_focus(GTK_ROOT(window)));
    }
    ASSERT_TRUE(isCardArea(reached[0]));
    for (int i = 1; i < 4; ++i)
        ASSERT_TRUE(GTK_IS_BUTTON(reached[i])) << i;
    EXPECT_EQ(reached[4], reached[0]) << "the card comes round again";
    gtk_test_accessible_assert_property(reached[0], GTK_ACCESSIBLE_PROPERTY_LABEL,
                                        "朗序 · 今日排班");
    const CardLayout shown = widget(1).layoutNow();
    std::string text;
    for (const auto& part : shown.texts)
        text += (text.empty() ? "" : "，") + part.text;
    gtk_test_accessible_assert_property(reached[0], GTK_ACCESSIBLE_PROPERTY_DESCRIPTION,
                                        text.c_str());
    EXPECT_TRUE(std::ranges::any_of(shown.texts, [&](const auto& t) { return t.text == hostile; }))
        << text;
    gtk_test_accessible_assert_property(reached[1], GTK_ACCESSIBLE_PROPERTY_LABEL, "咨询记录");

    gtk_widget_activate(reached[1]);
    gtk_widget_grab_focus(reached[0]);
    gtk_widget_activate(reached[3]);
    EXPECT_TRUE(runUntil([&] { return test::lines(test::readFile(opened)).size() == 2; }));
    EXPECT_EQ(test::lines(test::readFile(opened)),
              test::lines("tavu://record/R-7\ntavu://client-create\n"));
}

// The compositor's process is the peer of the Wayland socket, or, where KWin's wrapper holds the
// socket, the wrapper's child; no other process is, not even another program's child. Real
// processes: a copy of the shell named as KWin's wrapper, with a child of its own.
TEST(CompositorProcess, TheCompositorIsThePeerOrTheWrappersChild) {
    const fs::path wrapper = test::home() / "kwin_wayland_wrapper";
    const fs::path other = test::home() / "other_compositor";
    fs::copy_file("/bin/sh", wrapper, fs::copy_options::overwrite_existing);
    fs::copy_file("/bin/sh", other, fs::copy_options::overwrite_existing);
    const fs::path children = test::home() / "children";
    const auto start = [&](const fs::path& program, const char* name) {
        const fs::path file = children / name;
        // The number is whole once the file has its name.
        return test::Process({program.string(), "-c",
                              "sleep 60 & echo $! > " + file.string() + ".part && mv " +
                                  file.string() + ".part " + file.string() + "; wait"});
    };
    fs::create_directories(children);
    const test::Process kwin = start(wrapper, "kwin"), elsewhere = start(other, "other");
    pid_t kwinChild = 0, otherChild = 0;
    ASSERT_TRUE(runUntil([&] {
        const auto read = [&](const char* name) {
            const std::string text = test::readFile(children / name);
            return text.empty() ? 0 : static_cast<pid_t>(std::stol(text));
        };
        kwinChild = read("kwin"), otherChild = read("other");
        return kwinChild > 0 && otherChild > 0;
    }));
    EXPECT_TRUE(isCompositor(kwin.pid(), kwin.pid()));
    EXPECT_TRUE(isCompositor(kwinChild, kwin.pid())) << "the wrapper's kwin_wayland";
    EXPECT_FALSE(isCompositor(otherChild, elsewhere.pid())) << "another program's child";
    EXPECT_FALSE(isCompositor(otherChild, kwin.pid()));
    EXPECT_FALSE(isCompositor(::getpid(), kwin.pid()));
    ::kill(kwinChild, SIGTERM);
    ::kill(otherChild, SIGTERM);
}

} // namespace
} // namespace tavu
