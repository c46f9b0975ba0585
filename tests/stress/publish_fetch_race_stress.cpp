// Two processes race on the shared files as the app and the widgets do: in every round the
// app publishes a new account while the widgets handle a server answer for the account they
// started their request under (a fresh snapshot, or now and then a rejected token). Afterwards
// the stored snapshot must belong to the account of the stored credential, and the new
// credential must still be there: an answer for the old account may never land after the
// publish.
//
//   stress_publish_fetch_race [--rounds N]    (default 10000; exit status 1 on any stale round)
#include "schedule_provider.h"
#include "store_writer.h"
#include "stress_support.h"
#include "widget_data.h"

#include <random>

#include <glib.h>
#include <thread>

#include <sys/wait.h>

namespace tavu {
namespace {

using nlohmann::json;

struct Pipe {
    int read = -1, write = -1;
    Pipe() {
        int fds[2];
        if (::pipe(fds) != 0)
            std::exit(2);
        read = fds[0];
        write = fds[1];
    }
};

std::optional<std::string> textOf(const json& object, const char* key) {
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? std::optional(found->get<std::string>())
                                                       : std::nullopt;
}

void publishAccount(int account) {
    WidgetData::publish(json({{"count", account}}).dump(), "token-" + std::to_string(account),
                        "https://studio.example", true);
}

// The app: publishes account `round` when told to, through its store writer, and is done when
// the writer says the publish is stored.
[[noreturn]] void app(int rounds, Pipe& go, Pipe& done) {
    int stored = 0;
    StoreWriter writer([&](WidgetData::Publication) { ++stored; });
    for (int round = 1; round <= rounds; ++round) {
        stress::await(go.read);
        writer.publish(json({{"count", round}}).dump(), "token-" + std::to_string(round),
                       "https://studio.example", true);
        while (stored < round)
            g_main_context_iteration(nullptr, TRUE);
        stress::notify(done.write);
    }
    std::_Exit(0);
}

// The widgets: read the credential their request starts under, then, when told to, handle the
// answer the server gives for that account.
[[noreturn]] void widgets(int rounds, Pipe& start, Pipe& started, Pipe& go, Pipe& done) {
    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int> delayMicroseconds(0, 1500);
    for (int round = 1; round <= rounds; ++round) {
        stress::await(start.read);
        const json credential = WidgetData::read(WidgetData::credentialFile);
        const std::string token = textOf(credential, "token").value_or("token-0");
        stress::notify(started.write);
        stress::await(go.read);
        std::this_thread::sleep_for(std::chrono::microseconds(delayMicroseconds(random)));
        HttpResponse answer;
        if (round % 4 == 0) {
            answer.status = 401;
        } else {
            answer.status = 200;
            answer.body = json({{"count", std::stoi(token.substr(6))}}).dump();
        }
        ScheduleProvider::handleAnswer(textOf(credential, "generation"), answer,
                                       [](const SharedDay&, bool) {});
        stress::notify(done.write);
    }
    std::_Exit(0);
}

int run(int rounds) {
    const auto home = stress::usePrivateDataHome();
    publishAccount(0);
    Pipe appGo, appDone, widgetsStart, widgetsStarted, widgetsGo, widgetsDone;
    const pid_t appProcess = ::fork();
    if (appProcess == 0)
        app(rounds, appGo, appDone);
    const pid_t widgetsProcess = ::fork();
    if (widgetsProcess == 0)
        widgets(rounds, widgetsStart, widgetsStarted, widgetsGo, widgetsDone);

    int stale = 0, signedOut = 0;
    for (int round = 1; round <= rounds; ++round) {
        stress::notify(widgetsStart.write);
        stress::await(widgetsStarted.read);
        stress::notify(appGo.write);
        stress::notify(widgetsGo.write);
        stress::await(appDone.read);
        stress::await(widgetsDone.read);

        const json credential = WidgetData::read(WidgetData::credentialFile);
        const json schedule = WidgetData::read(WidgetData::scheduleFile);
        if (textOf(credential, "token") != "token-" + std::to_string(round)) {
            ++signedOut; // a rejected old token removed the new credential
            std::fprintf(stderr, "round %d: the new credential is gone\n", round);
        } else if (schedule != json({{"count", round}})) {
            ++stale;
            std::fprintf(stderr, "round %d: snapshot %s under account %d\n", round,
                         schedule.dump().c_str(), round);
        }
    }
    ::waitpid(appProcess, nullptr, 0);
    ::waitpid(widgetsProcess, nullptr, 0);
    std::printf("rounds: %d\nstale snapshots: %d\nnew credentials removed: %d\n", rounds, stale,
                signedOut);
    std::filesystem::remove_all(home);
    return stale == 0 && signedOut == 0 ? 0 : 1;
}

} // namespace
} // namespace tavu

int main(int argc, char** argv) {
    return tavu::run(tavu::stress::roundsFrom(argc, argv, 10000));
}
