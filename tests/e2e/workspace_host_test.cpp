/*
 * Drives the workspace window end to end in a live WebKitGTK web view and checks what the page,
 * the desktop and the user get to see. Most tests write a small site under the test home, start
 * the controller on it, run scripts in the page through js() and poll with runUntil, because
 * loads, launches and alerts arrive asynchronously. URLs handed to the desktop are caught by a
 * recorder script registered as the default handler, which appends them to a log the tests read
 * back. The recorder is registered before the controller starts, and scripts run once the page is
 * ready.
 */
#include "workspace_fixture.h"

#include <fstream>

#include <nlohmann/json.hpp>

#include <sys/stat.h>

namespace tavu {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::readFile;
using test::runUntil;
using test::writeFile;

using HostTest = test::WorkspaceFixture;

// A small content root of the test's own.
fs::path fixtureRoot() {
    // The root is a subfolder of the test home, so that a file can lie beside it and still be
    // outside the served tree.
    const fs::path root = test::home() / "www";
    // The stub navigation counts calls to back() so that the swipe test can read the total. The
    // empty iframe is the target for the subframe navigations.
    writeFile(root / "index.html",
              "<!doctype html><html><head><title>fixture</title>"
              "<script>window.TavuNavigation={backs:0,back(){this.backs++;}};</script></head>"
              "<body><iframe id='inner'></iframe></body></html>");
    // The space makes the request arrive as a%20b.css, so the file is found only if the path is
    // percent-decoded.
    writeFile(root / "a b.css", "body{}");
    writeFile(root / "logo.PNG", "png");
    writeFile(root / "app" / "main.js", "var x=1;");
    fs::create_directories(root / "assets");
    // Sits one level above the root: reading it takes a path that climbs out through "..".
    writeFile(test::home() / "secret.txt", "outside");
    return root;
}

// The root is captured by value, so the callback stays valid after this function returns. An empty
// optional is passed on as it is and stands for content that cannot be located.
WorkspaceViewController::Configuration withRoot(std::optional<fs::path> root) {
    WorkspaceViewController::Configuration configuration;
    configuration.contentRoot = [root] { return root; };
    return configuration;
}

// Registers a desktop handler for the given URL schemes that appends each URL to a file.
fs::path recordOpenedUrls(std::initializer_list<const char*> schemes) {
    const fs::path log = test::home() / "opened.txt";
    const fs::path script = test::home() / "record-url";
    // "$1" is quoted so that a URL with shell characters stays one argument, and >> keeps earlier
    // entries. The log path stands in single quotes, so the test home must not contain one.
    writeFile(script, "#!/bin/sh\necho \"$1\" >> '" + log.string() + "'\n");
    ::chmod(script.c_str(), 0755);
    std::string mime;
    std::string defaults = "[Default Applications]\n";
    // Each scheme is entered twice: as a type the desktop entry supports and as a default that
    // names this entry. For https and http, mime becomes
    // "x-scheme-handler/https;x-scheme-handler/http;".
    for (const char* scheme : schemes) {
        mime += std::string("x-scheme-handler/") + scheme + ";";
        defaults += std::string("x-scheme-handler/") + scheme + "=tavu-test-recorder.desktop\n";
    }
    // Both XDG variables must be set by now, since a path cannot be built from the null that
    // getenv returns for an unset one.
    writeFile(fs::path(std::getenv("XDG_DATA_HOME")) / "applications/tavu-test-recorder.desktop",
              "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" + script.string() +
                  " %u\nMimeType=" + mime + "\n");
    writeFile(fs::path(std::getenv("XDG_CONFIG_HOME")) / "mimeapps.list", defaults);
    return log;
}

TEST_F(HostTest, StartPageAndItsResourcesArriveWithTheirTypesAndTwoHeaders) {
    EXPECT_FALSE(controller);
    start();
    // Starting merely begins the load; readiness comes later, from the main loop that runUntil
    // turns.
    EXPECT_FALSE(controller->webReady());
    ASSERT_TRUE(runUntil([&] { return controller->webReady(); }));
    EXPECT_STREQ(webkit_web_view_get_uri(controller->webView()), "tavu://localhost/index.html");
    // js() returns the value as JSON text, so an expected string carries its own quotes.
    EXPECT_EQ(js("return document.title"), "\"朗序 · 工作台\"");
    const std::string headers = js(R"(
        const out = {};
        for (const path of ['/', '/index.html?x=1#top', '/css/app.css', '/js/app.js']) {
            const response = await fetch('tavu://localhost' + path);
            const text = await response.text();
            out[path] = [response.status, [...response.headers].map(([k, v]) => k + '=' + v).sort(),
                         text.length > 0];
        }
        return out;)");
    const auto result = nlohmann::json::parse(headers);
    const auto expect = [&](const char* path, const char* type) {
        EXPECT_EQ(result[path][0], 200) << path;
        // The whole header list is compared, so one header more or less fails. The script sorted
        // it, which puts access-control-allow-origin before content-type.
        EXPECT_EQ(result[path][1], nlohmann::json({"access-control-allow-origin=*",
                                                   std::string("content-type=") + type}))
            << path;
        EXPECT_EQ(result[path][2], true) << path;
    };
    expect("/", "text/html; charset=utf-8");
    expect("/index.html?x=1#top", "text/html; charset=utf-8");
    expect("/css/app.css", "text/css");
    expect("/js/app.js", "application/javascript");
}

TEST_F(HostTest, ServesTheContentRootAndNothingOutsideIt) {
    startAndWaitUntilReady(withRoot(fixtureRoot()));
    // A refused request must make fetch reject, which the catch turns into 'failed'. An error page
    // with a body would yield a type and text instead and fail the checks below.
    const auto result = nlohmann::json::parse(js(R"(
        const out = {};
        for (const path of ['/a%20b.css', '/logo.PNG', '/app/main.js', '/assets/', '/missing.js',
                            '/%2e%2e/secret.txt', '/..%2fsecret.txt']) {
            try {
                const response = await fetch('tavu://localhost' + path);
                out[path] = response.headers.get('content-type') + ' ' + await response.text();
            } catch (e) {
                out[path] = 'failed';
            }
        }
        return out;)"));
    EXPECT_EQ(result["/a%20b.css"], "text/css body{}");
    // The expected type for this name is the generic one, not image/png.
    EXPECT_EQ(result["/logo.PNG"], "application/octet-stream png");
    EXPECT_EQ(result["/app/main.js"], "application/javascript var x=1;");
    // ("/." never arrives: the engine removes dot segments itself; the unit tests cover it.)
    for (const char* refused :
         {"/assets/", "/missing.js", "/%2e%2e/secret.txt", "/..%2fsecret.txt"})
        EXPECT_EQ(result[refused], "failed") << refused;
}

TEST_F(HostTest, WebLinksGoToTheDesktopAndEverythingElseIsCancelled) {
    // Handlers exist for mailto, ftp and tel too, so their absence from the log shows that the
    // navigation was cancelled, not that nothing could open it.
    const fs::path opened = recordOpenedUrls({"https", "http", "mailto", "ftp", "tel"});
    startAndWaitUntilReady(withRoot(fixtureRoot()));
    // Let a script open a window without a click, as a user's click on a target=_blank link would.
    webkit_settings_set_javascript_can_open_windows_automatically(
        webkit_web_view_get_settings(controller->webView()), TRUE);
    js("document.getElementById('inner').src = 'about:blank'; return 0;");
    js("document.getElementById('inner').src = 'tavu://other/index.html'; return 0;");
    js("location.href = 'mailto:someone@example.com'; return 0;");
    js("location.href = 'ftp://example.com/file'; return 0;");
    js("window.open('tel:+861234'); return 0;");
    js("location.href = 'javascript:void 0'; return 0;");
    js("location.href = 'tavu://other/index.html'; return 0;");
    js("const a = document.createElement('a'); a.href = 'https://example.com/popup';"
       "a.target = '_blank'; document.body.append(a); a.click(); return 0;");
    js("location.href = 'http://192.168.1.20/page'; return 0;");
    // Every navigation above was decided, in order, before the last one was opened.
    ASSERT_TRUE(runUntil([&] { return test::lines(readFile(opened)).size() >= 2; }));
    // The two opens are launched asynchronously: they may arrive in either order.
    EXPECT_EQ(test::lines(readFile(opened)),
              test::lines("https://example.com/popup\nhttp://192.168.1.20/page\n"));
    // The main page must still be the fixture: neither a cancelled navigation nor one sent to the
    // desktop may replace it or raise an alert.
    EXPECT_STREQ(webkit_web_view_get_uri(controller->webView()), "tavu://localhost/index.html");
    EXPECT_EQ(js("return document.title"), "\"fixture\"");
    EXPECT_TRUE(test::visibleAlerts().empty());
}

// The engine hands such URLs over with the brackets, bars and carets unescaped.
TEST_F(HostTest, LinksWithCharactersAStrictParseRefusesStillGoWhereTheyBelong) {
    const fs::path opened = recordOpenedUrls({"https"});
    startAndWaitUntilReady(withRoot(fixtureRoot()));
    js("location.href = 'https://example.com/?filter[color]=red&a={1}|b^c`d'; return 0;");
    ASSERT_TRUE(runUntil([&] { return !readFile(opened).empty(); }));
    EXPECT_EQ(readFile(opened), "https://example.com/?filter[color]=red&a={1}|b^c`d\n");
    // The same characters in a URL of the app's own content must load in the view; the address
    // ending in them shows that they were kept.
    js("location.href = 'tavu://localhost/index.html?ids[]=1&x={2}|^'; return 0;");
    EXPECT_TRUE(runUntil([&] {
        return std::string(webkit_web_view_get_uri(controller->webView())).ends_with("x={2}|^");
    }));
    EXPECT_TRUE(test::visibleAlerts().empty());
}

TEST_F(HostTest, PagesOfTheAppsOwnContentLoadAndKeepTheViewReady) {
    startAndWaitUntilReady(withRoot(fixtureRoot()));
    js("location.href = 'tavu://localhost/index.html?again'; return 0;");
    EXPECT_TRUE(runUntil([&] {
        return std::string(webkit_web_view_get_uri(controller->webView())).ends_with("?again");
    }));
    EXPECT_TRUE(controller->webReady());
    // A subframe may load the app's own content too. The script file is shown as plain text, so
    // its source can be read from the body.
    js("document.getElementById('inner').src = 'tavu://localhost/app/main.js'; return 0;");
    EXPECT_TRUE(runUntil([&] {
        // While the frame is still loading, its document or body may be missing; the catch turns
        // that into an empty string and polling goes on.
        return js("try { return document.getElementById('inner').contentDocument.body.textContent; "
                  "}"
                  " catch (e) { return ''; }") == "\"var x=1;\"";
    }));
}

TEST_F(HostTest, FailingStartPageShowsOneAlert) {
    const fs::path empty = test::home() / "empty";
    fs::create_directories(empty);
    // Two separate causes with their own texts: a root that exists but has no index.html, and no
    // root at all.
    const std::pair<WorkspaceViewController::Configuration, const char*> cases[] = {
        {withRoot(empty), "页面加载失败：找不到所需的应用文件"},
        {withRoot(std::nullopt), "页面加载失败：应用内容不可用"},
    };
    for (const auto& [configuration, text] : cases) {
        start(configuration);
        // A failure is reported before the load ends: once it has ended, no other can come.
        ASSERT_TRUE(runUntil([&] {
            return !test::visibleAlerts().empty() &&
                   !webkit_web_view_is_loading(controller->webView());
        }));
        const auto alerts = test::visibleAlerts();
        ASSERT_EQ(alerts.size(), 1u);
        EXPECT_EQ(alerts[0].first, "朗序");
        EXPECT_EQ(alerts[0].second, text);
        EXPECT_FALSE(controller->webReady());
        // Each case needs a fresh window, and an alert surviving from the first would spoil the
        // count of one in the second.
        closeWindow(); // the alert goes with the window
        for (const auto& alert : test::visibleAlerts())
            ADD_FAILURE() << "left over: " << alert.second;
    }
}

TEST_F(HostTest, OnlyAFailureBeforeThePageWasCommittedIsShown) {
    startAndWaitUntilReady(withRoot(fixtureRoot()));
    // The engine reports a committed load that stops (a new navigation, the user's stop) with
    // the committed event; here the view is told so directly, as the engine would.
    const GErrorPtr cancelled(g_error_new_literal(
        WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED, "Load cancelled"));
    // The signal returns a boolean, so the emission takes a pointer to receive it as its last
    // argument.
    const auto report = [&](WebKitLoadEvent event) {
        gboolean handled = FALSE;
        g_signal_emit_by_name(controller->webView(), "load-failed", event,
                              "tavu://localhost/index.html", cancelled.get(), &handled);
        EXPECT_TRUE(handled); // the alert, if any, is presented by then
    };
    // The silent case goes first: an alert left open by the other one would make the check for
    // none fail.
    report(WEBKIT_LOAD_COMMITTED);
    EXPECT_TRUE(test::visibleAlerts().empty());
    report(WEBKIT_LOAD_STARTED);
    // In our words, not the engine's.
    EXPECT_EQ(test::visibleAlerts(), (std::vector<std::pair<std::string, std::string>>{
                                         {"朗序", "页面加载失败：加载已取消"}}));
}

TEST_F(HostTest, LeftEdgeSwipeAsksThePageToGoBack) {
    startAndWaitUntilReady(withRoot(fixtureRoot()));
    GtkEventController* drag = nullptr;
    GListModel* controllers = gtk_widget_observe_controllers(controller->view());
    for (guint i = 0; i < g_list_model_get_n_items(controllers); ++i) {
        // get_item hands over a reference, which is dropped below. The pointer kept in drag stays
        // usable because the widget itself holds the gesture.
        auto* item = GTK_EVENT_CONTROLLER(g_list_model_get_item(controllers, i));
        if (GTK_IS_GESTURE_DRAG(item))
            drag = item;
        g_object_unref(item);
    }
    g_object_unref(controllers);
    ASSERT_TRUE(drag);
    // backs is how many calls this one swipe should add, not the running total.
    struct Swipe {
        double startX, offsetX;
        bool cancelled;
        int backs;
    };
    const Swipe swipes[] = {
        {2, 46, false, 1},    // from the edge, past 45
        {2, 45, false, 0},    // exactly 45 is not enough
        {2, 300, true, 0},    // cancelled
        {200, 300, false, 0}, // did not begin at the edge
        {0, 120, false, 1},
    };
    int expected = 0;
    for (const auto& swipe : swipes) {
        // The gesture's signals are emitted by hand in the order of a real drag. For the cancelled
        // swipe drag-end still follows with an offset of 300, so the cancellation has to be
        // remembered until then.
        g_signal_emit_by_name(drag, "drag-begin", swipe.startX, 100.0);
        if (swipe.cancelled)
            g_signal_emit_by_name(drag, "cancel", nullptr);
        g_signal_emit_by_name(drag, "drag-end", swipe.offsetX, 0.0);
        // The page is not reloaded between swipes, so its counter accumulates: the expected totals
        // are 1, 1, 1, 1 and 2.
        expected += swipe.backs;
        runUntil([&] { return js("return TavuNavigation.backs") == std::to_string(expected); }, 2s);
        EXPECT_EQ(js("return TavuNavigation.backs"), std::to_string(expected))
            << "swipe from " << swipe.startX << " by " << swipe.offsetX;
    }
}

TEST_F(HostTest, BackOfTheWebApplicationReturnsThroughItsOwnHistory) {
    // Runs on the default content instead of the fixture, because the real navigation history is
    // needed here.
    startAndWaitUntilReady();
    EXPECT_EQ(js("TavuNavigation.go('booking'); TavuNavigation.go('flash'); return "
                 "TavuNavigation.current()"),
              "\"flash\"");
    // 60 lies beyond the 45 that the swipe test shows to be too short.
    controller->edgeBack(60);
    EXPECT_TRUE(runUntil([&] { return js("return TavuNavigation.current()") == "\"booking\""; }));
    // The array is evaluated from left to right: the first back() leaves booking for schedule and
    // returns true, the second finds nothing earlier and returns false.
    EXPECT_EQ(js("return [TavuNavigation.back(), TavuNavigation.current(), TavuNavigation.back()]"),
              "[true,\"schedule\",false]");
}

TEST_F(HostTest, MessageShowsTitleTextAndOneButton) {
    startAndWaitUntilReady(withRoot(fixtureRoot()));
    // An empty text must still bring up the alert, with its usual title and an empty body.
    controller->message("");
    ASSERT_TRUE(runUntil([] { return !test::visibleAlerts().empty(); }));
    EXPECT_EQ(test::visibleAlerts(),
              (std::vector<std::pair<std::string, std::string>>{{"朗序", ""}}));
}

} // namespace
} // namespace tavu
