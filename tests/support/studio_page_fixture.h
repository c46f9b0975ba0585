/*
 * Runs the app's page against a loopback server whose answers a test changes while it runs. SetUp
 * registers the routes, starts the server and stores its address and a first token; the test then
 * picks an answer by name, drives the page and reads the counters or the recorded bodies. Handlers
 * run on the server's threads, so the counters are atomic and the mutex guards the answer names,
 * the recorded bodies and the sessions.
 */
#pragma once

#include "gobject_ptr.h"
#include "loopback_server.h"
#include "preferences.h"
#include "widget_data.h"
#include "workspace_fixture.h"

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include <adwaita.h>
#include <nlohmann/json.hpp>

namespace tavu::test {

// The app's own page in the real engine, signed in to a studio server on loopback that fails
// in the ways real ones do.
class StudioPageFixture : public WorkspaceFixture {
  protected:
    LoopbackServer server;
    // Every request to the two day routes counts, also one that is held or refused; `bookings`
    // counts only accepted ones, and `signIns` counts attempts, right or wrong.
    std::atomic<int> scheduleRequests = 0, widgetRequests = 0, bookings = 0, signIns = 0;

    // The tokens the server gives at sign-in ("demo" / "pw"): "tok-new-<n>" for the n-th.
    static constexpr char kNewToken[] = "tok-new-";

    void SetUp() override {
        WorkspaceFixture::SetUp();
        // The page comes from another origin than this server, so the engine lets it read a reply
        // only with these headers. They are defaults, so failure replies carry them too and the
        // page sees the status instead of a blocked request.
        server.server.set_default_headers(
            {{"Access-Control-Allow-Origin", "*"},
             {"Access-Control-Allow-Headers", "Authorization, Content-Type"},
             {"Access-Control-Allow-Methods", "GET, POST, OPTIONS"}});
        // A request with an Authorization header is preceded by an OPTIONS preflight, whatever its
        // path; without a successful answer the engine would not send the real one.
        server.server.Options(".*", [](const httplib::Request&, httplib::Response& response) {
            response.status = 204;
        });
        server.server.Get("/api/appointments", day(scheduleRequests));
        server.server.Get("/api/counselor/widget", day(widgetRequests));
        server.server.Post("/api/appointments", [this](const httplib::Request& request,
                                                       httplib::Response& response) {
            // A refused booking leaves no trace in `bookings` or `booked`, so a test can tell that
            // only the retry after a new sign-in went through.
            if (current(bookingAnswer) == "expired" && !issuedSinceExpiry(request)) {
                response.status = 401;
                response.set_content(R"({"error":"expired"})", "application/json");
                return;
            }
            ++bookings;
            const std::lock_guard lock(mutex);
            // With exceptions off, a body that is not JSON becomes a discarded value and is still
            // stored, so the list keeps one entry for each accepted booking.
            booked.push_back(nlohmann::json::parse(request.body, nullptr, false));
            response.set_content(R"({"id":"A-1"})", "application/json");
        });
        // Both routes append to the same list in order of arrival, and the entry does not say
        // which route it came by.
        for (const char* created : {"/api/notes", "/api/clients"})
            server.server.Post(
                created, [this](const httplib::Request& request, httplib::Response& response) {
                    const std::lock_guard lock(mutex);
                    saved.push_back(nlohmann::json::parse(request.body, nullptr, false));
                    response.status = 201;
                    response.set_content(R"({"id":"N-1"})", "application/json");
                });
        server.server.Post("/api/auth/login", [this](const httplib::Request& request,
                                                     httplib::Response& response) {
            // The number is taken before the password is checked, so a failed attempt uses one up:
            // a wrong password and then the right one gives "tok-new-2".
            const int number = ++signIns;
            const auto body = nlohmann::json::parse(request.body, nullptr, false);
            if (body.value("username", "") == "demo" && body.value("password", "") == "pw") {
                response.set_content(
                    nlohmann::json{{"token", kNewToken + std::to_string(number)}}.dump(),
                    "application/json");
            } else {
                response.status = 401;
                response.set_content("{}", "application/json");
            }
        });
        server.start();
        // Has to follow the base SetUp, which stores another address under the same key. The token
        // "tok" lacks the prefix of those given at sign-in, so it counts as ended once bookings
        // answer "expired".
        SettingsPreferences().set("tavu.serverURL", server.url(""));
        WidgetData::publish("{}", "tok", server.url(""), true); // signed in
    }
    void TearDown() override {
        // The page closes while the server still listens, so its last requests do not meet a
        // refused connection.
        WorkspaceFixture::TearDown();
        server.stop();
    }

    // How the schedule and widget routes answer: "ok", "hang" (until released), or a failure's
    // name ("widget error" fails the widget route alone, "widget hang" holds it alone).
    void answerWith(std::string how) { set(answer, std::move(how)); }
    // How bookings are answered: "ok", or "expired" (every session given so far has ended:
    // refused until the user signs in again).
    void bookWith(std::string how) {
        // Stored before the answer's name, so a handler that reads "expired" already finds the new
        // limit. After two sign-ins the limit is 2: "tok-new-2" is refused and "tok-new-3"
        // accepted.
        signInsAtExpiry = signIns.load();
        set(bookingAnswer, std::move(how));
    }
    // The sessions of every day the server is asked for.
    void daySessions(nlohmann::json sessions) {
        const std::lock_guard lock(mutex);
        sessionsOfDay = std::move(sessions);
    }
    std::vector<nlohmann::json> bookingsMade() {
        // The copy is made under the lock, so the caller can go through it while further bookings
        // arrive.
        const std::lock_guard lock(mutex);
        return booked;
    }
    // The notes and clients saved, in order.
    std::vector<nlohmann::json> savedItems() {
        const std::lock_guard lock(mutex);
        return saved;
    }

    // The page's notice as JSON text ("\"\"" when none is shown).
    std::string notice() {
        return js(
            "const n = document.getElementById('notice'); return n.hidden ? '' : n.textContent;");
    }
    void refresh() { js("document.querySelector('[data-action=refresh]').click(); return 0;"); }

    // Answers every dialog on screen with `response`, as a user's click does.
    static void answerDialogs(const char* response) {
        GListModel* toplevels = gtk_window_get_toplevels();
        // Counts down because a closed window leaves the list and the later ones move up: going
        // upwards would skip the next dialog. With no windows the loop body does not run.
        for (guint i = g_list_model_get_n_items(toplevels); i-- > 0;) {
            // The list hands out a reference of its own, which keeps the dialog alive through its
            // response and its closing.
            const GObjectPtr<GObject> item(G_OBJECT(g_list_model_get_item(toplevels, i)));
            if (ADW_IS_MESSAGE_DIALOG(item.get()) &&
                gtk_widget_get_visible(GTK_WIDGET(item.get()))) {
                // This only emits the response signal; the window has to be closed separately.
                adw_message_dialog_response(ADW_MESSAGE_DIALOG(item.get()), response);
                gtk_window_close(GTK_WINDOW(item.get()));
            }
        }
    }
    static void acknowledgeAlerts() { answerDialogs("ok"); }

  private:
    std::atomic<int> signInsAtExpiry = 0;
    std::mutex mutex;
    std::string answer = "ok", bookingAnswer = "ok";
    std::vector<nlohmann::json> booked, saved;
    // One session whose end lies just after the epoch, so by default the day holds only a session
    // that is long over.
    nlohmann::json sessionsOfDay = nlohmann::json::array(
        {{{"start", "09:00"}, {"end", "09:50"}, {"name", "甲"}, {"id", "R-1"}, {"endEpoch", 1}}});

    // Whether the request carries a token given after the sessions ended.
    bool issuedSinceExpiry(const httplib::Request& request) const {
        // A token without the prefix is refused outright. Otherwise the number after it decides:
        // for "Bearer tok-new-3" atoi reads 3, which passes a limit of 2 but not one of 3.
        const std::string prefix = std::string("Bearer ") + kNewToken;
        const std::string given = request.get_header_value("Authorization");
        return given.starts_with(prefix) &&
               std::atoi(given.c_str() + prefix.size()) > signInsAtExpiry.load();
    }

    // Takes the member by reference and copies it only under the lock. The mutex is not recursive,
    // so a handler calls this before it takes the lock itself.
    std::string current(const std::string& value) {
        const std::lock_guard lock(mutex);
        return value;
    }
    void set(std::string& value, std::string how) {
        const std::lock_guard lock(mutex);
        value = std::move(how);
    }

    // Makes the handler for both day routes; the address of the counter tells them apart, so each
    // route needs its own counter, and one that outlives the server's handlers.
    httplib::Server::Handler day(std::atomic<int>& counter) {
        return [this, &counter](const httplib::Request& request, httplib::Response& response) {
            // Counted before any waiting, so a test can see that a request has arrived while it is
            // still held.
            ++counter;
            std::string how = current(answer);
            const bool widgetRoute = &counter == &widgetRequests;
            // Waits without the mutex, so the test can still change answers and other requests go
            // on. The name was read on arrival: once released, the request gets the normal day
            // even if another answer has been chosen since.
            if (how == "hang" || (how == "widget hang" && widgetRoute)) {
                server.waitUntilReleased();
                how = "ok";
            }
            if (how == "unauthorized") {
                response.status = 401;
                response.set_content(R"({"error":"unauthorized"})", "application/json");
            } else if (how == "server error" || (how == "widget error" && widgetRoute)) {
                response.status = 500;
                response.set_content(R"({"error":"NullPointerException"})", "application/json");
            } else if (how == "null body") {
                // Valid JSON that is not an object, with a success status, so only the page's own
                // checks of the content can notice it.
                response.set_content("null", "application/json");
            } else if (how == "not JSON") {
                response.set_content("<html>Bad Gateway</html>", "text/html");
            } else {
                // Also reached by names that concern the other route: under "widget error" the
                // schedule route answers normally here.
                const std::lock_guard lock(mutex);
                response.set_content(nlohmann::json{{"loggedIn", true},
                                                    {"date", request.get_param_value("date")},
                                                    {"count", sessionsOfDay.size()},
                                                    {"sessions", sessionsOfDay}}
                                         .dump(),
                                     "application/json");
            }
        };
    }
};

} // namespace tavu::test
