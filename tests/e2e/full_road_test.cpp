// The whole road with the real programs: the demo studio server, the app driven through
// WebDriver, the desktop widget host, and launch URLs going back to the running app through
// the desktop's handler for "tavu" and the session bus.
#include "preferences.h"
#include "test_environment.h"
#include "webdriver_session.h"
#include "widget_center.h"
#include "widget_data.h"
#include "widget_host.h"
#include "workspace_fixture.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

namespace tavu {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using test::runUntil;

const fs::path kBin = fs::path(TAVU_BUILD_DIR) / "bin";

class FullRoad : public ::testing::Test {
  protected:
    test::Process demoServer;
    int port = 0;
    GtkApplication* application = nullptr;
    std::unique_ptr<WidgetHost> host;

    void SetUp() override {
        // The demo studio seeds its day around the time it starts: two sessions over, one under
        // way, one to come. The road runs at local midday, whenever the run happens, so that day
        // stays within today and 21:00 stays free; every program started below inherits the zone.
        ::setenv("TZ", middayZone().c_str(), 1);
        ::tzset();
        gtk_init();
        port = test::freePort();
        fs::create_directories(output());
        startDemoServer();
        SettingsPreferences().set("tavu.serverURL", server());
        // "tavu" links open the app, as its installed desktop file arranges.
        test::writeFile(
            fs::path(std::getenv("XDG_DATA_HOME")) / "applications/app.tavu.TaVu.desktop",
            "[Desktop Entry]\nType=Application\nName=TaVu\nExec=" + (kBin / "tavu").string() +
                " %u\nMimeType=x-scheme-handler/tavu;\n");
        test::writeFile(fs::path(std::getenv("XDG_CONFIG_HOME")) / "mimeapps.list",
                        "[Default Applications]\nx-scheme-handler/tavu=app.tavu.TaVu.desktop\n");
        application = test::testApplication();
    }
    void TearDown() override {
        host.reset();
        stopDemoServer();
        ::unsetenv("TZ");
        ::tzset();
    }
    // The whole-hour zone whose clock reads 12:xx now ("Etc/GMT-5" is five hours east).
    static std::string middayZone() {
        const std::time_t now = std::time(nullptr);
        std::tm utc{};
        gmtime_r(&now, &utc);
        const int east = (12 - utc.tm_hour + 36) % 24 - 12; // -12 … +11
        return east == 0
                   ? "Etc/GMT"
                   : "Etc/GMT" + std::string(east > 0 ? "-" : "+") + std::to_string(std::abs(east));
    }
    void startDemoServer() {
        demoServer =
            test::Process({(kBin / "tavu-demo-server").string(), "--port", std::to_string(port)},
                          output() / "demo-server.log");
        httplib::Client probe("127.0.0.1", port);
        for (int i = 0; i < 100 && !probe.Get("/api/health"); ++i)
            std::this_thread::sleep_for(20ms);
    }
    void stopDemoServer() { demoServer.stop(); }
    std::string server() const { return "http://127.0.0.1:" + std::to_string(port); }
    // Where the programs started by a test print to.
    static fs::path output() { return test::home() / "output"; }

    std::optional<ScheduleEntry> shown(std::size_t widget) {
        (void)widget; // every widget shows the entry due now
        return host->dueEntry();
    }
    std::vector<std::string> cardTexts(std::size_t widget) {
        std::vector<std::string> texts;
        if (const auto entry = shown(widget))
            for (const auto& text : cardFor(TaVuWidgets::body[widget], *entry)
                                        .layout(std::chrono::system_clock::now())
                                        .texts)
                texts.push_back(text.text);
        return texts;
    }
    bool cardShows(std::size_t widget, const std::string& text) {
        const auto texts = cardTexts(widget);
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    }
};

// Waits, spinning the main loop, until the page answers `script` with `expected`.
bool pageAnswers(test::WebDriverSession& app, const std::string& script, const json& expected) {
    return runUntil([&] { return app.execute(script) == expected; }, 30s);
}

TEST_F(FullRoad, SignInPublishWidgetsRecordLinkSignOutAndOffline) {
    test::WebDriverSession app(kBin / "tavu");
    ASSERT_TRUE(app.started());
    ASSERT_TRUE(pageAnswers(app, "return !document.getElementById('sign-in').hidden", true));

    // The counsellor signs in; the page publishes the session and today's schedule.
    app.execute(
        "const form = document.getElementById('sign-in');"
        "form.username.value = 'demo'; form.password.value = 'tavu-demo'; form.requestSubmit();");
    ASSERT_TRUE(runUntil(
        [] { return WidgetData::read(WidgetData::credentialFile).contains("token"); }, 30s));
    EXPECT_EQ(WidgetData::read(WidgetData::credentialFile)["server"], server());

    // The widgets fetch today's snapshot with the published token and show the day's count.
    host = std::make_unique<WidgetHost>(application, WidgetHost::Options{});
    ASSERT_TRUE(runUntil(
        [&] { return cardShows(0, "今日预约 4 位") && cardShows(1, "今日预约 4 位"); }, 30s));

    // A click on the finished session's record link opens the record in the running app.
    const auto entry = *shown(1);
    const CardLayout layout =
        cardFor(TaVuWidgets::body[1], entry).layout(std::chrono::system_clock::now());
    ASSERT_FALSE(layout.links.empty());
    ASSERT_EQ(layout.links[0].url, "tavu://record/1001");
    const Rect link = layout.links[0].frame;
    host->widgets()[1]->click(link.x + link.width / 2, link.y + link.height / 2);
    EXPECT_TRUE(pageAnswers(
        app,
        "return [TavuNavigation.current(), document.getElementById('record-id').textContent,"
        " document.getElementById('record-client').textContent]",
        json({"record", "1001", "来访者：张晓雯"})));

    // Signing out withdraws the session: the widgets ask to sign in.
    app.execute("TavuNavigation.go('schedule'); "
                "document.querySelector('[data-action=\"sign-out\"]').click();");
    EXPECT_TRUE(runUntil([&] { return cardShows(1, "登录后查看排班"); }, 30s));

    // Signed in again, with the studio server gone: the cached day, marked offline.
    ASSERT_TRUE(runUntil([] { return WidgetData::read(WidgetData::credentialFile).empty(); }, 30s));
    ASSERT_TRUE(pageAnswers(app, "return !document.getElementById('sign-in').hidden", true));
    app.execute(
        "const form = document.getElementById('sign-in');"
        "form.username.value = 'demo'; form.password.value = 'tavu-demo'; form.requestSubmit();");
    ASSERT_TRUE(runUntil(
        [] { return WidgetData::read(WidgetData::credentialFile).contains("token"); }, 30s))
        << app.execute("return document.getElementById('notice').textContent");
    ASSERT_TRUE(runUntil([&] { return cardShows(1, "今日预约 4 位"); }, 30s))
        << ::testing::PrintToString(cardTexts(1));
    stopDemoServer();
    WidgetCenter::reloadAllTimelines();
    // The footer says when the cached day was stored.
    const std::string offline = offlineFooter(WidgetData::modified(WidgetData::scheduleFile),
                                              std::chrono::system_clock::now());
    EXPECT_NE(offline, "离线 · 最近同步");
    EXPECT_TRUE(
        runUntil([&] { return cardShows(1, offline) && cardShows(1, "今日预约 4 位"); }, 30s))
        << ::testing::PrintToString(cardTexts(1));
}

// The studio server refusing, going away and coming back (with its sessions forgotten), as
// the page tells it; a booking afterwards is made once and said so.
TEST_F(FullRoad, TheStudioGoingAndComingBackIsSaidInOurWords) {
    test::WebDriverSession app(kBin / "tavu");
    ASSERT_TRUE(app.started());
    ASSERT_TRUE(pageAnswers(app, "return !document.getElementById('sign-in').hidden", true));
    const auto signIn = [&](const char* password) {
        app.execute("const form = document.getElementById('sign-in');"
                    "form.username.value = 'demo'; form.password.value = '" +
                    std::string(password) + "'; form.requestSubmit();");
    };
    const std::string notice =
        "const n = document.getElementById('notice'); return n.hidden ? '' : n.textContent;";
    const std::string sessions = "return document.querySelectorAll('#sessions li').length;";
    // The notice, whether the day is shown, and its sessions.
    const std::string signedInDay =
        "const n = document.getElementById('notice');"
        "return [n.hidden ? '' : n.textContent, !document.getElementById('today').hidden,"
        " document.querySelectorAll('#sessions li').length];";

    signIn("wrong");
    EXPECT_TRUE(pageAnswers(app, notice, "用户名或密码不正确"));
    signIn("tavu-demo");
    ASSERT_TRUE(pageAnswers(app, signedInDay, json({"", true, 4})));

    stopDemoServer();
    app.execute("document.querySelector('[data-action=refresh]').click();");
    EXPECT_TRUE(pageAnswers(app, notice, "无法连接工作室服务器"));

    // Back, without the session: the window coming back into focus asks again; the notice
    // says so and the page asks to sign in, with no question in a dialog.
    startDemoServer();
    app.execute("window.dispatchEvent(new Event('focus'));");
    EXPECT_TRUE(pageAnswers(app,
                            "return [document.getElementById('notice').textContent,"
                            " !document.getElementById('sign-in').hidden];",
                            json({"登录已失效，请重新登录", true})));
    signIn("tavu-demo");
    EXPECT_TRUE(pageAnswers(app, signedInDay, json({"", true, 4})));

    app.execute("TavuNavigation.go('booking');"
                "const form = document.getElementById('booking-form');"
                "form.client.value = '乙'; form.start.value = '21:00'; form.requestSubmit();");
    EXPECT_TRUE(pageAnswers(app,
                            "return [TavuNavigation.current(),"
                            " document.getElementById('notice').textContent];",
                            json({"schedule", "预约已保存"})));
    EXPECT_TRUE(pageAnswers(app, sessions, 5));
}

// The processes whose command line holds `text`.
std::vector<std::string> commandLinesHolding(const std::string& text) {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string arguments = test::readFile(entry.path() / "cmdline");
        if (arguments.find(text) != std::string::npos)
            found.push_back(entry.path().filename().string());
    }
    return found;
}

// The files under `root`, other than `except`, that hold `text`.
std::vector<fs::path> filesHolding(const fs::path& root, const std::string& text,
                                   const fs::path& except) {
    std::vector<fs::path> found;
    for (const auto& entry :
         fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied)) {
        if (entry.is_regular_file() && !entry.is_symlink() && entry.path() != except &&
            test::readFile(entry.path()).find(text) != std::string::npos)
            found.push_back(entry.path());
    }
    return found;
}

TEST_F(FullRoad, TheTokenLivesOnlyInTheCredentialFile) {
    std::string token;
    {
        test::WebDriverSession app(kBin / "tavu", output() / "app.log");
        ASSERT_TRUE(app.started());
        ASSERT_TRUE(pageAnswers(app, "return !document.getElementById('sign-in').hidden", true));
        app.execute("const form = document.getElementById('sign-in');"
                    "form.username.value = 'demo'; form.password.value = 'tavu-demo';"
                    "form.requestSubmit();");
        ASSERT_TRUE(runUntil(
            [] { return WidgetData::read(WidgetData::credentialFile).contains("token"); }, 30s));
        token = WidgetData::read(WidgetData::credentialFile)["token"];

        // The widgets as the desktop runs them fetch with the token; a card is rendered too.
        test::Process widgets({(kBin / "tavu-widgets").string()}, output() / "widgets.log");
        const test::Process render({(kBin / "tavu-widgets").string(), "--render", "TaVuSchedule",
                                    "--out", (test::home() / "card.png").string()},
                                   output() / "render.log");
        EXPECT_EQ(render.exitCode(), 0);
        EXPECT_TRUE(runUntil(
            [&] {
                const std::string log = test::readFile(output() / "demo-server.log");
                std::size_t fetches = 0;
                for (auto at = log.find("GET /api/counselor/widget?"); at != std::string::npos;
                     at = log.find("GET /api/counselor/widget?", at + 1))
                    ++fetches;
                return fetches >= 3; // the render's and both widgets' requests
            },
            30s));
        EXPECT_EQ(commandLinesHolding(token), std::vector<std::string>{});
        widgets.stop();
    }
    stopDemoServer();
    ASSERT_GE(token.size(), 16u);
    // What every program printed (the server logs each request's address) and wrote.
    EXPECT_EQ(
        filesHolding(test::home(), token, *WidgetData::container() / WidgetData::credentialFile),
        std::vector<fs::path>{});
}

// The session's end (SIGTERM at logout) closes the app as quitting does: the window's state is
// stored. And the export folder a run that ended abruptly left behind is gone from the start.
TEST_F(FullRoad, LogoutEndsTheAppInOrderAndLeavesNothingBehind) {
    const fs::path left =
        fs::path(g_get_tmp_dir()) / "tavu-export-0F0E0D0C-0B0A-4908-8706-050403020100";
    fs::create_directories(left);
    test::writeFile(left / "今日排班.csv", "x");
    EXPECT_EQ(test::settingsOnDisk().text("tavu.windowWidth"), "");
    test::Process app({(kBin / "tavu").string()}, output() / "app.log");
    ASSERT_TRUE(runUntil([&] { return !fs::exists(left); }, 30s)) << "left at start";
    app.signal(SIGTERM);
    const auto status = app.wait();
    ASSERT_TRUE(status) << "the app did not end on SIGTERM";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "ended by the signal itself";
    EXPECT_EQ(test::settingsOnDisk().text("tavu.windowWidth"), "1100");
}

} // namespace
} // namespace tavu
