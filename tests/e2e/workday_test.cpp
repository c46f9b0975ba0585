// A counsellor's whole day in the workspace, on the real engine and the app's own page: what is
// typed is never lost unasked, the day shown is today's, every wait ends, notices say what
// holds now, bookings are checked, and the app outlives its engine.
#include "page_bridge.h"
#include "preferences.h"
#include "studio_page_fixture.h"
#include "test_environment.h"
#include "window_state.h"

#include <csignal>
#include <fstream>

namespace tavu {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using test::runUntil;

// The visible dialog with `heading`, or null.
AdwMessageDialog* shownDialog(std::string_view heading) {
    GListModel* toplevels = gtk_window_get_toplevels();
    for (guint i = 0; i < g_list_model_get_n_items(toplevels); ++i) {
        const GObjectPtr<GObject> item(G_OBJECT(g_list_model_get_item(toplevels, i)));
        if (ADW_IS_MESSAGE_DIALOG(item.get()) && gtk_widget_get_visible(GTK_WIDGET(item.get())) &&
            heading == adw_message_dialog_get_heading(ADW_MESSAGE_DIALOG(item.get())))
            return ADW_MESSAGE_DIALOG(item.get());
    }
    return nullptr;
}

// Whether the app shows a toast with `text` (on screen: the page under it shows).
bool toastShown(GtkWidget* root, const char* text) {
    for (GtkWidget* child = gtk_widget_get_first_child(root); child;
         child = gtk_widget_get_next_sibling(child)) {
        if (GTK_IS_LABEL(child) && gtk_widget_get_mapped(child) &&
            g_strcmp0(gtk_label_get_label(GTK_LABEL(child)), text) == 0)
            return true;
        if (toastShown(child, text))
            return true;
    }
    return false;
}

void respond(AdwMessageDialog* dialog, const char* response) {
    adw_message_dialog_response(dialog, response);
    gtk_window_close(GTK_WINDOW(dialog));
}

class WorkdayTest : public test::StudioPageFixture {
  protected:
    // Fills `field` of `form` as typing does (an input event per change).
    void type(const char* form, const char* field, const std::string& text) {
        js(std::string("const f = document.getElementById('") + form + "')." + field +
           "; f.value = " + json(text).dump() +
           "; f.dispatchEvent(new Event('input', {bubbles: true})); return 0;");
    }
    std::string value(const char* form, const char* field) {
        return js(std::string("return document.getElementById('") + form + "')." + field +
                  ".value;");
    }
    std::string view() { return js("return TavuNavigation.current();"); }
    // Submits without waiting for the page: a question it asks blocks its script until it is
    // answered.
    void submit(const char* form) {
        PageBridge::run(controller->webView(),
                        std::string("document.getElementById('") + form + "').requestSubmit()");
    }
    void waitUntilLoaded() {
        ASSERT_TRUE(runUntil(
            [&] { return js("return document.querySelectorAll('#sessions li').length;") == "1"; }));
    }
    // The page's clock set to `time` (a JavaScript expression of a Date), running on from there.
    void setPageClock(const std::string& time) {
        js("const target = (" + time +
           ").getTime(); const Real = Date; const offset = target - Real.now();"
           "class Shifted extends Real { constructor(...a) { if (a.length) super(...a);"
           " else super(Real.now() + offset); } static now() { return Real.now() + offset; } }"
           "window.Date = Shifted; return 0;");
    }
};

// Each way of leaving the page with a draft asks the same question first, with staying as its
// default; staying keeps the draft, leaving goes.
TEST_F(WorkdayTest, ADraftSurvivesEveryWayOfLeavingUntilTheUserLeaves) {
    const struct Way {
        const char* name;
        std::function<void()> leave;
        const char* after; // the view left for, as JSON; null: the window closes
    } ways[] = {
        {"the close button", [this] { scene->close(); }, nullptr},
        {"reload", [this] { controller->reload(); }, "\"schedule\""},
        {"the page's own navigation", [this] { js("location.reload(); return 0;"); },
         "\"schedule\""},
        {"a launch that opens a record", [this] { controller->acceptLaunch("tavu://record/R-1"); },
         "\"record\""},
        {"the back gesture", [this] { controller->goBack(); }, "\"schedule\""},
        {"another view",
         [this] { PageBridge::run(controller->webView(), "TavuNavigation.go('schedule')"); },
         "\"schedule\""},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        startAndWaitUntilReady();
        js("TavuNavigation.go('schedule'); TavuNavigation.go('flash'); return 0;");
        type("flash-form", "text", "来访者提到睡眠改善");
        way.leave();
        ASSERT_TRUE(runUntil([&] { return shownDialog("离开此页？") != nullptr; }));
        AdwMessageDialog* question = shownDialog("离开此页？");
        EXPECT_STREQ(adw_message_dialog_get_body(question), "未保存的内容将丢失。");
        EXPECT_STREQ(adw_message_dialog_get_response_label(question, "cancel"), "留在此页");
        EXPECT_STREQ(adw_message_dialog_get_response_label(question, "ok"), "离开");
        EXPECT_STREQ(adw_message_dialog_get_default_response(question), "cancel");
        EXPECT_STREQ(adw_message_dialog_get_close_response(question), "cancel");
        respond(question, "cancel");
        // The page answers a script only after the question's answer reached it, and in order
        // after whatever the answer led to (a close, a load): its answer is the sentinel.
        EXPECT_EQ(value("flash-form", "text"), "\"来访者提到睡眠改善\"");
        ASSERT_TRUE(scene->window());
        EXPECT_EQ(view(), "\"flash\"");

        way.leave();
        ASSERT_TRUE(runUntil([&] { return shownDialog("离开此页？") != nullptr; }));
        respond(shownDialog("离开此页？"), "ok");
        if (!way.after) {
            EXPECT_TRUE(runUntil([&] { return scene->window() == nullptr; }));
        } else {
            EXPECT_TRUE(runUntil([&] {
                return !webkit_web_view_is_loading(controller->webView()) && view() == way.after;
            })) << view();
            EXPECT_EQ(value("flash-form", "text"), "\"\"");
        }
        closeWindow();
    }
}

// What is typed outlives the app (ended by the session, as at logout) and the page's engine:
// the page has it back, said so, until it is saved.
TEST_F(WorkdayTest, ADraftComesBackAfterTheAppOrItsPageEnded) {
    const fs::path drafts = fs::path(g_get_user_data_dir()) / "tavu/drafts.json";
    const auto kept = [&] {
        return fs::exists(drafts) && test::readFile(drafts).find("睡眠改善") != std::string::npos;
    };
    const auto restored = [&] {
        return value("flash-form", "text") == "\"来访者提到睡眠改善\"" &&
               js("return document.getElementById('notice').textContent;") ==
                   "\"已恢复未保存的内容：快速记录\"";
    };
    startAndWaitUntilReady();
    js("TavuNavigation.go('flash'); return 0;");
    type("flash-form", "text", "来访者提到睡眠改善");
    ASSERT_TRUE(runUntil(kept));
    closeWindow(); // unasked, as the session ends the app
    ASSERT_TRUE(kept());

    startAndWaitUntilReady();
    EXPECT_TRUE(runUntil(restored));
    // Unsaved again: leaving the view asks first.
    js("TavuNavigation.go('flash'); return 0;");
    controller->goBack();
    ASSERT_TRUE(runUntil([&] { return shownDialog("离开此页？") != nullptr; }));
    respond(shownDialog("离开此页？"), "cancel");

    // After the page's engine died, one notice says it, the app's.
    webkit_web_view_terminate_web_process(controller->webView());
    ASSERT_TRUE(runUntil([&] { return !controller->webReady(); }));
    EXPECT_TRUE(toastShown(GTK_WIDGET(window), "页面意外退出，已恢复未保存的内容"));
    ASSERT_TRUE(runUntil([&] { return controller->webReady(); }));
    EXPECT_TRUE(runUntil([&] { return value("flash-form", "text") == "\"来访者提到睡眠改善\""; }));
    EXPECT_EQ(notice(), "\"\"");

    submit("flash-form");
    EXPECT_TRUE(runUntil([&] { return !fs::exists(drafts); })) << "saved: nothing to keep";
    closeWindow();
}

// Ctrl+Q pressed in `dialog`: the shortcut its keys are given to, run as a key press runs it.
void pressCtrlQ(GtkWidget* dialog) {
    if (!test::pressShortcut(dialog, "<Control>q"))
        ADD_FAILURE() << "no Ctrl+Q in the dialog";
}

// A page that opens alert() without end cannot hold the window: Ctrl+Q reaches the app from the
// alert, the page's alerts are answered for the user while the close goes on, and the draft's
// question still comes; staying keeps the window (and the page's alerts come back), leaving
// closes it.
TEST_F(WorkdayTest, APageThatAlertsWithoutEndCannotHoldTheWindow) {
    startAndWaitUntilReady();
    // The application's quit action, as the app's delegate adds it: the window's close.
    const GObjectPtr<GSimpleAction> quit(g_simple_action_new("quit", nullptr));
    g_signal_connect_swapped(quit.get(), "activate",
                             G_CALLBACK(+[](SceneDelegate* scene) { scene->close(); }),
                             scene.get());
    g_action_map_add_action(G_ACTION_MAP(application), G_ACTION(quit.get()));
    const std::unique_ptr<void, std::function<void(void*)>> removed(
        this, [this](void*) { g_action_map_remove_action(G_ACTION_MAP(application), "quit"); });

    js("TavuNavigation.go('schedule'); TavuNavigation.go('flash'); return 0;");
    type("flash-form", "text", "来访者提到睡眠改善");
    PageBridge::run(controller->webView(), "setInterval(() => alert('又一次'), 50)");
    for (const char* answer : {"cancel", "ok"}) {
        SCOPED_TRACE(answer);
        ASSERT_TRUE(runUntil([] { return shownDialog("朗序") != nullptr; }));
        pressCtrlQ(GTK_WIDGET(shownDialog("朗序")));
        ASSERT_TRUE(runUntil([] { return shownDialog("离开此页？") != nullptr; }, 20s));
        respond(shownDialog("离开此页？"), answer);
    }
    EXPECT_TRUE(runUntil([&] { return scene->window() == nullptr; }));
}

// Without a draft nothing is asked: the window closes at once.
TEST_F(WorkdayTest, WithoutADraftTheWindowClosesUnasked) {
    startAndWaitUntilReady();
    scene->close();
    EXPECT_TRUE(runUntil([&] { return scene->window() == nullptr; }, 5s));
    EXPECT_EQ(shownDialog("离开此页？"), nullptr);
}

// The session ran out while a booking was typed: signing in over the form keeps it and saves
// it. The panel knows who signed in here before and asks only for the password; someone never
// signed in is asked for the name too. A wrong password is said in the panel; 取消 asks nothing
// more and leaves a notice whose 登录 opens the panel again and then saves.
TEST_F(WorkdayTest, SigningInAgainKeepsTheBookingAndSavesIt) {
    const struct {
        const char* name;
        bool signedInHere; // through the page's own form, before the session ran out
        const char* title;
        const char* reason;
        bool cancelFirst;
    } cases[] = {
        {"never signed in", false, "重新登录", "请先登录", false},
        {"expired", true, "以 demo 身份重新登录", "登录已失效，请重新登录", true},
    };
    const auto panel = [&] {
        return json::parse(
            js("const d = document.getElementById('sign-in-again');"
               "return {open: d.open,"
               " title: document.getElementById('sign-in-again-title').textContent,"
               " reason: document.getElementById('sign-in-again-reason').textContent,"
               " askedName: !document.getElementById('sign-in-again-user').hidden,"
               " focused: document.activeElement && document.activeElement.name};"));
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WidgetData::publish("{}", "", "", true);
        startAndWaitUntilReady();
        if (c.signedInHere) {
            type("sign-in", "username", "demo");
            type("sign-in", "password", "pw");
            submit("sign-in");
            waitUntilLoaded();
        }
        bookWith("expired"); // the studio ends the session: the next save meets a 401
        const std::size_t before = bookingsMade().size();
        js("TavuNavigation.go('booking'); return 0;");
        type("booking-form", "client", "丙");
        type("booking-form", "start", "2200");
        type("booking-form", "date", "2099-01-05");
        submit("booking-form");
        ASSERT_TRUE(runUntil([&] { return panel()["open"] == true; }));
        const json asked = panel();
        EXPECT_EQ(asked["title"], c.title);
        EXPECT_EQ(asked["reason"], c.reason);
        EXPECT_EQ(asked["askedName"], !c.signedInHere);
        EXPECT_EQ(asked["focused"], c.signedInHere ? "password" : "username");
        EXPECT_EQ(value("booking-form", "client"), "\"丙\"") << "the form keeps what was typed";
        EXPECT_FALSE(WidgetData::read("credential.json").contains("token"))
            << WidgetData::read("credential.json").dump();

        if (c.cancelFirst) {
            js("document.getElementById('sign-in-again-cancel').click(); return 0;");
            ASSERT_TRUE(runUntil([&] { return panel()["open"] == false; }));
            EXPECT_TRUE(runUntil([&] { return notice() == json(c.reason).dump(); })) << notice();
            EXPECT_TRUE(test::visibleAlerts().empty()) << "no second question";
            EXPECT_EQ(js("const b = document.getElementById('notice-retry');"
                         " return b.hidden ? '' : b.textContent;"),
                      "\"登录\"");
            EXPECT_EQ(view(), "\"booking\"");
            js("document.getElementById('notice-retry').click(); return 0;");
            ASSERT_TRUE(runUntil([&] { return panel()["open"] == true; }));
            EXPECT_EQ(panel()["title"], c.title);
        }
        if (!c.signedInHere)
            type("sign-in-again-form", "username", "demo");
        type("sign-in-again-form", "password", "wrong");
        submit("sign-in-again-form");
        EXPECT_TRUE(runUntil([&] {
            return js("return document.getElementById('sign-in-again-error').textContent;") ==
                   "\"用户名或密码不正确\"";
        }));
        type("sign-in-again-form", "password", "pw");
        submit("sign-in-again-form");
        ASSERT_TRUE(runUntil([&] { return bookingsMade().size() == before + 1; }));
        EXPECT_TRUE(runUntil([&] { return notice() == "\"预约已保存\""; })) << notice();
        const json made = bookingsMade().back();
        EXPECT_EQ(made["client"], "丙");
        EXPECT_EQ(made["start"], "22:00");
        EXPECT_EQ(made["date"], "2099-01-05");
        closeWindow();
    }
}

// The page's clock passes midnight: the schedule moves to the new day by itself, and the
// export writes the day on screen, named by it.
TEST_F(WorkdayTest, AtMidnightTheNewDayIsShownAndExported) {
    startAndWaitUntilReady();
    waitUntilLoaded();
    // Ten seconds before midnight: time enough for the load below on a slow machine.
    setPageClock("(() => { const d = new Date(); d.setHours(23, 59, 50, 0); return d; })()");
    const std::string before = js("return Studio.today();");
    refresh(); // loads the day again under the new clock, planning the next reload
    ASSERT_TRUE(runUntil([&] {
        return js("return document.getElementById('today-title').textContent;") ==
               json("今日排班 · " + json::parse(before).get<std::string>()).dump();
    }));
    const int loads = scheduleRequests;
    ASSERT_TRUE(runUntil([&] { return js("return Studio.today();") != before; }, 20s));
    const std::string after = json::parse(js("return Studio.today();")).get<std::string>();
    EXPECT_TRUE(runUntil(
        [&] {
            return js("return document.getElementById('today-title').textContent;") ==
                   json("今日排班 · " + after).dump();
        },
        20s))
        << "the schedule was not loaded again at midnight";
    EXPECT_GT(scheduleRequests, loads);

    js("document.querySelector('[data-action=export]').click(); return 0;");
    ASSERT_TRUE(runUntil([] { return shownDialog("朗序") != nullptr; }));
    EXPECT_EQ(std::string(adw_message_dialog_get_body(shownDialog("朗序"))),
              "“今日排班-" + after + ".csv”已准备好，可以另存一份或用其他应用打开。");
    respond(shownDialog("朗序"), "cancel");
}

// A session that runs over midnight stays listed on the new day while it is under way, marked
// as the day before's; the new day's count is its own.
TEST_F(WorkdayTest, ASessionOverMidnightStaysListedUntilItEnds) {
    startAndWaitUntilReady();
    waitUntilLoaded();
    const double lateEvening =
        std::stod(js("const d = new Date(); d.setHours(23, 59, 50, 0); return String(d.getTime());")
                      .substr(1));
    daySessions(json::array({{{"start", "23:30"},
                              {"end", "00:20"},
                              {"name", "夜"},
                              {"id", "R-9"},
                              {"endEpoch", lateEvening + 30 * 60 * 1000}}}));
    setPageClock("(() => { const d = new Date(); d.setHours(23, 59, 50, 0); return d; })()");
    refresh();
    const std::string names =
        "return [...document.querySelectorAll('#sessions li')].map(li => li.textContent);";
    ASSERT_TRUE(runUntil([&] { return js(names) == R"(["23:30–00:20夜"])"; })) << js(names);
    const std::string before = js("return Studio.today();");
    daySessions(json::array()); // the new day has none of its own
    ASSERT_TRUE(runUntil([&] { return js("return Studio.today();") != before; }, 20s));
    EXPECT_TRUE(runUntil(
        [&] {
            return js(names) == R"(["23:30–00:20夜前一天开始，进行中"])" &&
                   js("return document.getElementById('today-hint').textContent;") ==
                       "\"今日无咨询\"";
        },
        20s))
        << js(names);
}

// A session ends: the schedule is loaded again then, so its record link appears on time.
TEST_F(WorkdayTest, TheScheduleIsLoadedAgainWhenASessionEnds) {
    const auto sessionEndingIn = [](std::chrono::seconds after) {
        const auto end = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::system_clock::now().time_since_epoch() + after)
                             .count();
        return json::array({{{"start", "09:00"},
                             {"end", "09:50"},
                             {"name", "甲"},
                             {"id", "R-1"},
                             {"endEpoch", end}}});
    };
    const auto links = [&] {
        return js("return document.querySelectorAll('#sessions .link').length;");
    };
    daySessions(sessionEndingIn(1h));
    startAndWaitUntilReady();
    waitUntilLoaded();
    EXPECT_EQ(links(), "0");
    daySessions(sessionEndingIn(3s));
    const int loads = scheduleRequests;
    refresh();
    ASSERT_TRUE(runUntil([&] { return scheduleRequests > loads; }));
    EXPECT_TRUE(runUntil([&] { return links() == "1"; }, 10s)) << "no load at the session's end";
}

// A server that accepts and never answers: the page shows it waits, gives up after 15 s with
// our text and 重试, which works once the server answers.
TEST_F(WorkdayTest, AHungServerIsGivenUpAndRetried) {
    startAndWaitUntilReady();
    waitUntilLoaded();
    server.hold();
    answerWith("hang");
    refresh();
    EXPECT_TRUE(runUntil(
        [&] { return js("return !document.getElementById('progress').hidden;") == "true"; }));
    ASSERT_TRUE(runUntil([&] { return notice() == "\"工作室服务器没有响应\""; }, 25s)) << notice();
    EXPECT_EQ(js("return document.getElementById('progress').hidden;"), "true");
    EXPECT_EQ(js("return document.getElementById('notice-retry').hidden;"), "false");
    answerWith("ok");
    server.release();
    const int loads = scheduleRequests;
    js("document.getElementById('notice-retry').click(); return 0;");
    EXPECT_TRUE(runUntil([&] { return scheduleRequests > loads && notice() == "\"\""; }));
}

// A confirmation fades and goes with its view; a failure stays until dismissed or mended.
TEST_F(WorkdayTest, NoticesSayWhatHoldsNow) {
    startAndWaitUntilReady();
    waitUntilLoaded();
    const auto saveNote = [&] {
        js("TavuNavigation.go('flash'); return 0;");
        type("flash-form", "text", "要点");
        submit("flash-form");
        ASSERT_TRUE(runUntil([&] { return notice() == "\"记录已保存\""; }));
    };
    saveNote();
    EXPECT_TRUE(runUntil([&] { return notice() == "\"\""; }, 10s)) << "a confirmation fades";
    saveNote();
    js("TavuNavigation.go('settings'); return 0;");
    EXPECT_EQ(notice(), "\"\"") << "a confirmation is for its view";
    EXPECT_EQ(js("return document.getElementById('notice-bar').getAttribute('role');"),
              "\"status\"");

    answerWith("server error");
    js("TavuNavigation.go('schedule'); return 0;");
    ASSERT_TRUE(runUntil([&] { return notice() == "\"工作室服务器出错，请稍后再试\""; }));
    // The page tries again by itself 5 s after the failure, after a confirmation would have
    // faded (4 s); that request, held unanswered, marks the time.
    server.hold();
    answerWith("hang");
    const int before = scheduleRequests;
    ASSERT_TRUE(runUntil([&] { return scheduleRequests > before; }));
    EXPECT_EQ(notice(), "\"工作室服务器出错，请稍后再试\"") << "a failure stays";
    // Read in the same turn of the page: a retry of its own may fail again later.
    EXPECT_EQ(js("document.getElementById('notice-close').click();"
                 "return document.getElementById('notice-bar').hidden;"),
              "true");
    answerWith("ok");
    server.release();
}

// Bookings are checked before they are sent: the time as typed, a past slot, an overlap.
TEST_F(WorkdayTest, BookingsAreCheckedAsACounsellorExpects) {
    startAndWaitUntilReady();
    waitUntilLoaded();
    const auto fieldError = [&](const char* form, const char* field) {
        return js(std::string("const e = document.getElementById('") + form + "-" + field +
                  "-error'); return e && !e.hidden ? e.textContent : '';");
    };
    const struct {
        const char *date, *start;
        const char* question; // the page's question, answered 取消 and then 仍然预约
        const char* error;    // or the field's error, and nothing is sent
        const char* sent;     // the time sent (after the error, corrected to 22:00)
        bool overlap = false;
    } cases[] = {
        {"2099-01-05", "2200", nullptr, nullptr, "22:00"},
        {"2099-01-05", "7:5", nullptr, "\"请按“22:00”或“2200”的格式填写时间\"", "22:00"},
        {"2099-01-05", "2500", nullptr, "\"请按“22:00”或“2200”的格式填写时间\"", "22:00"},
        {"2099-01-05", "0920", "与 09:00–09:50 甲 的咨询时间重叠。", nullptr, "09:20", true},
        {"2000-01-01", "1000", "2000-01-01 10:00 已经过去。", nullptr, "10:00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.date) + " " + c.start);
        const std::size_t before = bookingsMade().size();
        js("TavuNavigation.go('booking'); return 0;");
        type("booking-form", "client", "丁");
        type("booking-form", "date", c.date);
        type("booking-form", "start", c.start);
        submit("booking-form");
        if (c.error) {
            EXPECT_TRUE(runUntil([&] { return fieldError("booking-form", "start") == c.error; }))
                << fieldError("booking-form", "start");
            // The check marks the field in the submission's own turn, which then ends: no
            // request can follow it.
            EXPECT_EQ(bookingsMade().size(), before) << "nothing is sent";
            type("booking-form", "start", "2200"); // corrected: the error goes as it is typed
            EXPECT_EQ(fieldError("booking-form", "start"), "\"\"");
            submit("booking-form");
        }
        if (c.question) {
            ASSERT_TRUE(runUntil([&] {
                auto* shown = shownDialog("仍要预约吗？");
                return shown && std::string_view(adw_message_dialog_get_body(shown)) == c.question;
            }));
            // Enter keeps the booking unmade: the button that books says so.
            AdwMessageDialog* question = shownDialog("仍要预约吗？");
            EXPECT_STREQ(adw_message_dialog_get_default_response(question), "cancel");
            EXPECT_STREQ(adw_message_dialog_get_response_label(question, "ok"), "仍然预约");
            respond(question, "cancel");
            // The save button comes back once the submission has ended.
            ASSERT_TRUE(runUntil([&] {
                return js("return document.querySelector('#booking-form "
                          "[type=submit]').disabled;") == "false";
            }));
            EXPECT_EQ(bookingsMade().size(), before) << "the user chose not to";
            submit("booking-form");
            ASSERT_TRUE(runUntil([&] { return shownDialog("仍要预约吗？") != nullptr; }));
            respond(shownDialog("仍要预约吗？"), "ok");
        }
        ASSERT_TRUE(runUntil([&] { return bookingsMade().size() == before + 1; }));
        const json made = bookingsMade().back();
        EXPECT_EQ(made["start"], c.sent);
        EXPECT_EQ(made["date"], c.date);
        EXPECT_EQ(made.value("overlap", false), c.overlap);
        ASSERT_TRUE(runUntil([&] { return view() == "\"schedule\""; }));
    }

    // The phone field takes a phone number only.
    js("TavuNavigation.go('client-create'); return 0;");
    type("client-form", "name", "戊");
    type("client-form", "phone", "abc");
    submit("client-form");
    EXPECT_TRUE(runUntil([&] {
        return fieldError("client-form", "phone") ==
               "\"请填写有效的电话号码（数字，可含 +、空格或 -）\"";
    }));
    type("client-form", "phone", "+86 138-0000-0000");
    submit("client-form");
    EXPECT_TRUE(runUntil([&] { return notice() == "\"来访者已登记\""; }));
    ASSERT_EQ(savedItems().size(), 1u);
    EXPECT_EQ(savedItems()[0]["phone"], "+86 138-0000-0000");
}

// A credential the store cannot take is told once, in our words; a later publish that is
// stored ends the fault quietly.
TEST_F(WorkdayTest, ACredentialThatCannotBeStoredIsToldOnce) {
    const fs::path credential = *WidgetData::container() / "credential.json";
    startAndWaitUntilReady();
    waitUntilLoaded();
    // No file can take a directory's place, for root neither. The page's first publish may still
    // be on its way to the disk and put a file back between the two steps: try again then.
    ASSERT_TRUE(runUntil([&] {
        std::error_code error;
        fs::remove(credential, error);
        return fs::create_directory(credential, error);
    }));
    const auto told = [] {
        return std::ranges::count(test::visibleAlerts(),
                                  std::pair<std::string, std::string>(
                                      "朗序", "无法保存登录状态，桌面小组件暂时无法更新"));
    };
    refresh();
    ASSERT_TRUE(runUntil([&] { return told() == 1; }));
    acknowledgeAlerts();
    const int loads = widgetRequests;
    refresh();
    // The publish is posted to the app before the schedule's load that clears the notice, and
    // the page's messages arrive in order: the notice read cleared comes after it.
    ASSERT_TRUE(runUntil([&] { return widgetRequests > loads && notice() == "\"\""; }));
    EXPECT_EQ(told(), 0) << "said once";
    fs::remove(credential);
    refresh();
    EXPECT_TRUE(runUntil([&] { return WidgetData::read("credential.json").contains("token"); }));
}

// --- The engine dies ---

using EngineDeathTest = test::WorkspaceFixture;

struct ProcessStatus {
    pid_t parent = 0;
    std::string name, state;
};
ProcessStatus statusOf(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    ProcessStatus status;
    pid_t self = 0;
    stat >> self >> status.name >> status.state >> status.parent;
    return status;
}

// The live web processes of this test program (descendants named so).
std::vector<pid_t> webProcesses() {
    std::vector<pid_t> found;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const pid_t pid = std::stoi(name);
        const ProcessStatus status = statusOf(pid);
        if (!status.name.starts_with("(WebKitWebProc") || status.state == "Z")
            continue;
        for (pid_t up = pid; up > 1; up = statusOf(up).parent)
            if (up == ::getpid())
                found.push_back(pid);
    }
    return found;
}

TEST_F(EngineDeathTest, ThePageComesBackAndALaunchMeanwhileArrives) {
    const struct {
        const char* how;
        std::function<void(WebKitWebView*)> kill;
    } deaths[] = {
        {"ended by the engine's API",
         [](WebKitWebView* view) { webkit_web_view_terminate_web_process(view); }},
        // As the out-of-memory killer does (every web process of ours: the view's among them).
        {"killed with SIGKILL",
         [](WebKitWebView*) {
             const auto pids = webProcesses();
             ASSERT_FALSE(pids.empty()) << "no web process found";
             for (const pid_t pid : pids)
                 ::kill(pid, SIGKILL);
         }},
    };
    for (const auto& death : deaths) {
        SCOPED_TRACE(death.how);
        startAndWaitUntilReady();
        js("window.before = true; return 0;");
        death.kill(controller->webView());
        ASSERT_TRUE(runUntil([&] { return !controller->webReady(); }));
        controller->acceptLaunch("tavu://booking");
        ASSERT_TRUE(runUntil([&] { return controller->webReady(); }));
        EXPECT_EQ(js("return window.before === undefined;"), "true") << "a new page";
        EXPECT_TRUE(
            runUntil([&] { return js("return TavuNavigation.current();") == "\"booking\""; }));
        EXPECT_TRUE(toastShown(GTK_WIDGET(window), "页面意外退出，已重新载入"));
        EXPECT_FALSE(controller->showingCrashPage());
        closeWindow();
    }
}

// An engine that keeps dying is not restarted in a loop: the app shows its own page, from
// which the user reloads.
TEST_F(EngineDeathTest, ThreeDeathsInAMinuteShowTheAppsOwnPage) {
    startAndWaitUntilReady();
    for (int death = 1; death <= 3; ++death) {
        webkit_web_view_terminate_web_process(controller->webView());
        if (death < 3) {
            ASSERT_TRUE(runUntil([&] { return controller->webReady(); })) << death;
        }
    }
    EXPECT_TRUE(runUntil([&] { return controller->showingCrashPage(); }));
    // The app's page replaces the notice of the death before, which would stay for seconds.
    EXPECT_TRUE(
        runUntil([&] { return !toastShown(GTK_WIDGET(window), "页面意外退出，已重新载入"); }, 2s));
    // Loads started from here on: the user's reload must be the only one.
    int loads = 0;
    const gulong counting =
        g_signal_connect(controller->webView(), "load-changed",
                         G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, int* loads) {
                             *loads += event == WEBKIT_LOAD_STARTED;
                         }),
                         &loads);
    EXPECT_FALSE(controller->webReady()) << "not loaded again by itself";
    EXPECT_TRUE(gtk_widget_activate_action(GTK_WIDGET(window), "win.reload", nullptr));
    EXPECT_TRUE(runUntil([&] { return controller->webReady(); }));
    EXPECT_EQ(loads, 1) << "the app loaded the page by itself too";
    g_signal_handler_disconnect(controller->webView(), counting);
    EXPECT_FALSE(controller->showingCrashPage());
}

// However the window goes (its close, or destroyed at once as at the session's end), the size
// the user left it at is stored.
TEST_F(EngineDeathTest, WindowStateIsKeptHoweverTheWindowGoes) {
    startAndWaitUntilReady();
    gtk_window_set_default_size(window, 900, 640);
    scene->close();
    ASSERT_TRUE(runUntil([&] { return scene->window() == nullptr; }));
    EXPECT_EQ(storedWindowState(test::settingsOnDisk()).width, 900);
    closeWindow();

    startAndWaitUntilReady();
    int width = 0, height = 0;
    gtk_window_get_default_size(window, &width, &height);
    EXPECT_EQ(std::pair(width, height), std::pair(900, 640));
    gtk_window_set_default_size(window, 800, 600);
    closeWindow();
    EXPECT_EQ(storedWindowState(test::settingsOnDisk()).height, 600);
}

} // namespace
} // namespace tavu
