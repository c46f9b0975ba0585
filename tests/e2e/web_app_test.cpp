// The web application in the real engine against a studio server on loopback that fails in
// the ways real ones do: every text the page shows is its own Chinese one, a banner goes when
// what it said no longer holds, a booking is never made twice, exports are safe to open.
#include "preferences.h"
#include "studio_page_fixture.h"

#include <atomic>

#include <adwaita.h>

namespace tavu {
namespace {

using nlohmann::json;
using test::runUntil;

// How the server answers, and the notice the page then shows (as JSON text).
struct Case {
    const char* how;
    const char* shown;
};

using WebAppTest = test::StudioPageFixture;

// The app's refusal of an address the page gave.
const std::string kRefused = "请填写工作室服务器的根地址：https://…（http:// 仅可用于本机或内网），"
                             "不含账号、路径或查询参数。";

TEST_F(WebAppTest, StartUpLoadsTheScheduleOnce) {
    startAndWaitUntilReady();
    ASSERT_TRUE(runUntil([&] { return scheduleRequests == 1; }));
    // A second load at start would have gone out before the one the user asks for now, which
    // loads the day and then publishes it once more.
    js("document.querySelector('[data-action=refresh]').click(); return 0;");
    ASSERT_TRUE(runUntil([&] { return widgetRequests >= 2; }));
    EXPECT_EQ(scheduleRequests, 2);
    EXPECT_EQ(widgetRequests, 2);
}

// What the user waits for comes first: the day is on screen while the widgets' copy is still
// being asked for, and a day too long for one screen shows its first rows at once, the rest
// soon after.
TEST_F(WebAppTest, TheDayIsShownBeforeTheWidgetsGetIt) {
    startAndWaitUntilReady();
    ASSERT_TRUE(runUntil([&] { return widgetRequests == 1; }));
    json sessions = json::array();
    for (int i = 0; i < 1000; ++i)
        sessions.push_back({{"start", "09:00"},
                            {"end", "09:50"},
                            {"name", "来访者" + std::to_string(i)},
                            {"id", std::to_string(i)}});
    daySessions(sessions);
    server.hold();
    answerWith("widget hang");
    refresh();
    ASSERT_TRUE(runUntil([&] { return widgetRequests == 2; }));
    const auto rows = [&] {
        return std::stoi(js("return document.querySelectorAll('#sessions li').length;"));
    };
    EXPECT_TRUE(runUntil([&] { return rows() == 1000; }))
        << "every row, while the widgets still wait: " << rows();
    EXPECT_EQ(js("return document.getElementById('today-hint').textContent;"),
              "\"共 1000 位来访者\"");
    answerWith("ok");
    server.release();
}

TEST_F(WebAppTest, FailuresShowOurOwnTextsAndGoOnceTheyNoLongerHold) {
    startAndWaitUntilReady();
    ASSERT_TRUE(runUntil([&] { return scheduleRequests == 1; }));
    const Case cases[] = {
        {"server error", "\"工作室服务器出错，请稍后再试\""},
        {"null body", "\"工作室服务器的回应无法识别\""},
        {"not JSON", "\"工作室服务器的回应无法识别\""},
    };
    for (const auto& c : cases) {
        answerWith(c.how);
        refresh();
        EXPECT_TRUE(runUntil([&] { return notice() == c.shown; })) << c.how << ": " << notice();
        answerWith("ok");
        refresh();
        EXPECT_TRUE(runUntil([&] { return notice() == "\"\""; })) << c.how << ": stayed";
    }

    server.stop(); // no server at all
    refresh();
    EXPECT_TRUE(runUntil([&] { return notice() == "\"无法连接工作室服务器\""; })) << notice();
}

// The server ends the session during a refresh: the notice says so in our words with 登录, the
// sign-in form comes back with the user's name, and nothing asks in a modal dialog.
TEST_F(WebAppTest, ARejectedSessionSaysSoInOurWords) {
    startAndWaitUntilReady();
    ASSERT_TRUE(runUntil([&] { return scheduleRequests == 1; }));
    js("localStorage.setItem('tavu_user', 'demo'); return 0;"); // as its sign-in left it
    answerWith("unauthorized");
    refresh();
    ASSERT_TRUE(runUntil([&] { return notice() == "\"登录已失效，请重新登录\""; })) << notice();
    EXPECT_EQ(js("const b = document.getElementById('notice-retry');"
                 " return b.hidden ? '' : b.textContent;"),
              "\"登录\"");
    EXPECT_EQ(js("const f = document.getElementById('sign-in');"
                 " return [f.hidden, f.username.value, document.getElementById('today').hidden];"),
              "[false,\"demo\",true]");
    EXPECT_EQ(js("return document.getElementById('sign-in-again').open;"), "false");
    EXPECT_TRUE(test::visibleAlerts().empty());
}

TEST_F(WebAppTest, AFailedLoadIsRetriedWhenTheWindowComesBack) {
    answerWith("server error");
    startAndWaitUntilReady();
    ASSERT_TRUE(runUntil([&] { return notice() == "\"工作室服务器出错，请稍后再试\""; }));
    answerWith("ok");
    js("window.dispatchEvent(new Event('focus')); return 0;");
    EXPECT_TRUE(runUntil([&] { return notice() == "\"\""; }));
    EXPECT_EQ(js("return document.querySelectorAll('#sessions li').length;"), "1");
}

// The booking is made, whatever fails after it: the page keeps saying it is saved (with what
// failed after it) and leaves no filled form that would book a second time.
TEST_F(WebAppTest, ABookingIsReportedAsMadeWhateverFailsAfterIt) {
    startAndWaitUntilReady();
    ASSERT_TRUE(runUntil([&] { return scheduleRequests == 1; }));
    const Case cases[] = {
        {"ok", "\"预约已保存\""},
        {"widget error", "\"预约已保存（桌面小组件稍后更新）\""},
        {"server error", "\"预约已保存；工作室服务器出错，请稍后再试\""},
    };
    for (const auto& c : cases) {
        answerWith(c.how);
        const int before = bookings, loads = scheduleRequests;
        // Tomorrow: a slot that is neither past nor taken, whatever the time of the run.
        js("TavuNavigation.go('booking');"
           "const form = document.getElementById('booking-form');"
           "form.client.value = '乙'; form.start.value = '10:00';"
           "form.date.value = Studio.dayOf(Date.now() + 864e5);"
           "form.requestSubmit(); return 0;");
        // Said once the schedule after it has answered: the page's last step of the booking.
        EXPECT_TRUE(runUntil([&] { return scheduleRequests > loads && notice() == c.shown; }))
            << c.how << ": " << notice();
        EXPECT_EQ(bookings, before + 1) << c.how;
        EXPECT_EQ(js("return document.getElementById('booking-form').client.value;"), "\"\"")
            << c.how;
    }
}

// The server field of the page's settings: an address the app refuses is said in the app's own
// words, the field keeps it for correcting, and the page goes on with the stored one; a taken
// one starts the page anew with it, signed out of the old studio.
TEST_F(WebAppTest, ThePagesServerFieldChangesTheAppsAddress) {
    startAndWaitUntilReady();
    ASSERT_TRUE(runUntil([&] { return scheduleRequests == 1; }));
    const auto field = [&] {
        return js("return document.getElementById('server-form').server.value;");
    };
    EXPECT_EQ(field(), json(server.url("")).dump());
    const auto save = [&](const std::string& address) {
        js("TavuNavigation.go('settings'); window.before = true;"
           "const form = document.getElementById('server-form');"
           "form.server.value = " +
           json(address).dump() + "; form.requestSubmit(); return 0;");
    };

    save("http://203.0.113.7");
    const auto refusal = [] {
        const auto alerts = test::visibleAlerts();
        return alerts.size() == 1 && alerts[0].second == kRefused;
    };
    ASSERT_TRUE(runUntil(refusal));
    acknowledgeAlerts();
    EXPECT_EQ(test::settingsOnDisk().text("tavu.serverURL"), server.url(""));
    EXPECT_EQ(field(), "\"http://203.0.113.7\"");
    EXPECT_EQ(js("return window.before;"), "true") << "a refusal leaves the page as it was";
    js("TavuNavigation.go('schedule'); return 0;");
    EXPECT_TRUE(runUntil([&] { return scheduleRequests == 2 && notice() == "\"\""; }))
        << "the stored studio still answers: " << notice();

    const std::string other = "http://127.0.0.1:9"; // nothing listens there
    save(other + "/");
    ASSERT_TRUE(runUntil([&] {
        return !webkit_web_view_is_loading(controller->webView()) &&
               js("return window.before === undefined;") == "true";
    }));
    EXPECT_TRUE(runUntil([&] { return test::settingsOnDisk().text("tavu.serverURL") == other; }));
    EXPECT_EQ(field(), json(other).dump());
    EXPECT_EQ(js("return !document.getElementById('sign-in').hidden;"), "true");
    EXPECT_TRUE(test::visibleAlerts().empty());
}

TEST_F(WebAppTest, ExportedCellsNeverRunAsFormulas) {
    startAndWaitUntilReady();
    const struct {
        const char* value;
        const char* cell;
    } cases[] = {
        {"=HYPERLINK(\"x\")", R"c("'=HYPERLINK(""x"")")c"},
        {"+1", R"c("'+1")c"},
        {"-2", R"c("'-2")c"},
        {"@SUM(A1)", R"c("'@SUM(A1)")c"},
        {"\tx", "\"'\tx\""},
        {"\rx", "\"'\rx\""},
        {"张三", R"c("张三")c"},
        {"a=b", R"c("a=b")c"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(js("return TavuCsv.cell(" + json(c.value).dump() + ");"), json(c.cell).dump())
            << c.value;
}

} // namespace
} // namespace tavu
