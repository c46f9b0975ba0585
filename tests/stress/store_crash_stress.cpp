// Kills a process with SIGKILL at random moments while it publishes (through the app's store
// writer, whose worker writes) and writes the shared files in a loop, then checks what it left:
// each file is absent or one complete JSON object of a single write (never torn, never fields of
// two writes), and temporary files of interrupted writes do not pile up.
//
//   stress_store_crash [--rounds N]    (default 10000 kills; exit status 1 on any fault)
#include "store_writer.h"
#include "stress_support.h"
#include "widget_center.h"
#include "widget_data.h"

#include <chrono>
#include <csignal>
#include <random>

#include <glib.h>
#include <regex>
#include <thread>

#include <sys/wait.h>

namespace tavu {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The filler of write `round`: its length and letter follow from the round, so a file made of
// pieces of two writes cannot pass the check.
std::string fillerFor(std::int64_t round) {
    return std::string(static_cast<std::size_t>(1000 + round % 7 * 9000),
                       static_cast<char>('a' + round % 26));
}

[[noreturn]] void writeForever(std::int64_t firstRound) {
    StoreWriter app([](WidgetData::Publication) {});
    for (std::int64_t round = firstRound;; ++round) {
        // Fields the widgets read (the app keeps only those): the round, its writer, its filler.
        const json snapshot = {{"count", round}, {"loggedIn", true}, {"date", fillerFor(round)}};
        app.publish(snapshot.dump(), "token-" + std::to_string(round),
                    "https://studio-" + std::to_string(round) + ".example", round % 4 == 0);
        ++round;
        WidgetData::write({{"count", round}, {"loggedIn", false}, {"date", fillerFor(round)}},
                          WidgetData::scheduleFile);
        g_main_context_iteration(nullptr, FALSE); // the writer's outcomes
    }
}

// Whether `file` in the container is a temporary file of an interrupted write.
bool isTemporary(const fs::path& file) {
    const std::string name = file.filename().string();
    return name.starts_with(".") && name != WidgetData::lockFile &&
           name != WidgetCenter::reloadMarker()->filename();
}

// The round of a complete schedule file, or -1 when it is torn or mixed.
std::int64_t scheduleRound(const json& schedule) {
    const auto round = schedule.find("count");
    const auto filler = schedule.find("date");
    if (schedule.size() != 3 || round == schedule.end() || !round->is_number_integer() ||
        filler == schedule.end() || *filler != fillerFor(round->get<std::int64_t>()))
        return -1;
    return round->get<std::int64_t>();
}

// The round of a complete credential, or -1 when it is torn or mixed.
std::int64_t credentialRound(const json& credential) {
    static const std::regex generation("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-"
                                       "[0-9A-F]{12}");
    const auto token = credential.find("token");
    if (credential.size() != 4 || token == credential.end() || !token->is_string() ||
        !token->get<std::string>().starts_with("token-"))
        return -1;
    const std::int64_t round = std::stoll(token->get<std::string>().substr(6));
    const bool whole =
        credential.value("server", "") == "https://studio-" + std::to_string(round) + ".example" &&
        credential.value("masked", json()) == json(round % 4 == 0) &&
        std::regex_match(credential.value("generation", ""), generation);
    return whole ? round : -1;
}

int run(int rounds) {
    const fs::path home = stress::usePrivateDataHome();
    const fs::path container = WidgetData::container().value();
    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int> delayMicroseconds(0, 10000);

    int torn = 0, credentials = 0, schedules = 0, interrupted = 0;
    std::size_t mostTemporaries = 0;
    std::int64_t nextRound = 0;
    for (int kill = 0; kill < rounds; ++kill) {
        const pid_t writer = ::fork();
        if (writer == 0)
            writeForever(nextRound);
        std::this_thread::sleep_for(std::chrono::microseconds(delayMicroseconds(random)));
        ::kill(writer, SIGKILL);
        ::waitpid(writer, nullptr, 0);

        const bool hasCredential = fs::exists(container / WidgetData::credentialFile);
        const bool hasSchedule = fs::exists(container / WidgetData::scheduleFile);
        const std::int64_t c =
            hasCredential ? credentialRound(WidgetData::read("credential.json")) : 0;
        const std::int64_t s = hasSchedule ? scheduleRound(WidgetData::read("schedule.json")) : 0;
        credentials += hasCredential;
        schedules += hasSchedule;
        if (c < 0 || s < 0) {
            ++torn;
            std::fprintf(stderr, "kill %d: torn or mixed file (credential %lld, schedule %lld)\n",
                         kill, static_cast<long long>(c), static_cast<long long>(s));
        }
        std::size_t temporaries = 0;
        for (const auto& entry : fs::directory_iterator(container))
            temporaries += isTemporary(entry.path());
        mostTemporaries = std::max(mostTemporaries, temporaries);
        interrupted += temporaries > 0;
        nextRound = std::max(c, s) + 2;
        nextRound += nextRound % 2; // publishes use even rounds
    }
    // The next writes of each file, as the app's store writer makes them.
    WidgetData::publish(R"({"count":0})", "token-0", "https://studio-0.example", false);
    WidgetCenter::reloadAllTimelines();
    WidgetData::write({{"count", 1}}, WidgetData::scheduleFile);
    std::size_t temporariesAtEnd = 0;
    for (const auto& entry : fs::directory_iterator(container))
        temporariesAtEnd += isTemporary(entry.path());

    std::printf("kills: %d\nkills that left a temporary file behind: %d\n"
                "credential.json present after a kill: %d\nschedule.json present after a kill: %d\n"
                "torn or mixed files: %d\nmost temporary files after a kill: %zu\n"
                "temporary files after the next writes: %zu\n",
                rounds, interrupted, credentials, schedules, torn, mostTemporaries,
                temporariesAtEnd);
    fs::remove_all(home);
    return torn == 0 && temporariesAtEnd == 0 ? 0 : 1;
}

} // namespace
} // namespace tavu

int main(int argc, char** argv) {
    return tavu::run(tavu::stress::roundsFrom(argc, argv, 10000));
}
