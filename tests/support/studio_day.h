/*
 * Puts a day of sessions behind a loopback HTTP server, with times relative to now, so the widgets
 * fetch it over the network as they would in use. The constructor registers the route, starts the
 * server and then publishes its address and a token for the widgets. Each request serialises the
 * list as it stands then, so a session added later shows at the next fetch.
 */
#pragma once

#include "loopback_server.h"
#include "widget_data.h"

#include <chrono>
#include <mutex>

#include <nlohmann/json.hpp>

namespace tavu::test {

// A session of the studio's day that starts `minutes` from now and lasts fifty.
inline nlohmann::json sessionStartingIn(const char* id, std::chrono::minutes minutes,
                                        const char* name = "张*") {
    using namespace std::chrono_literals;
    using Clock = std::chrono::system_clock;
    const auto ms = [](Clock::time_point t) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
    };
    const auto start = Clock::now() + minutes;
    // Only the epoch fields follow `minutes`; the clock texts stay fixed. With 10, startEpoch is
    // 600,000 ms from now and endEpoch 3,000,000 ms after that; with -10, forty minutes are left.
    return {{"id", id},
            {"name", name},
            {"start", "14:00"},
            {"end", "14:50"},
            {"startEpoch", ms(start)},
            {"endEpoch", ms(start + 50min)}};
}

// A studio server on loopback whose day is `sessions`, which may change while it runs, with the
// widgets signed in to it.
class StudioDay {
  public:
    explicit StudioDay(nlohmann::json sessions) : sessions_(std::move(sessions)) {
        server_.server.Get("/api/counselor/widget", [this](const httplib::Request& request,
                                                           httplib::Response& response) {
            // httplib runs handlers on its own threads, while add() is called from the test's.
            const std::lock_guard lock(mutex_);
            response.set_content(nlohmann::json{{"loggedIn", true},
                                                {"date", request.get_param_value("date")},
                                                {"count", sessions_.size()},
                                                {"sessions", sessions_}}
                                     .dump(),
                                 "application/json");
        });
        server_.start();
        signedIn_ = WidgetData::publish("{}", "tok", server_.url(""), true) ==
                    WidgetData::Publication::Stored;
    }
    bool signedIn() const { return signedIn_; }
    void add(nlohmann::json session) {
        const std::lock_guard lock(mutex_);
        sessions_.push_back(std::move(session));
    }

  private:
    std::mutex mutex_;
    nlohmann::json sessions_;
    // Declared after the mutex and the list, so it is destroyed before them: its handler uses both
    // through `this`.
    test::LoopbackServer server_;
    bool signedIn_ = false;
};

} // namespace tavu::test
