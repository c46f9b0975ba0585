// From start to the day painted, and the memory once the page has settled: the real `tavu`
// (application, window, bridge and all), signed in to a studio server on loopback, against a
// bare WebKitGTK 6.0 host drawing as the app does on a machine without a GPU and loading a bare
// page that makes the same request for the day and builds the same markup. Both say on their
// console when the day's first screen is painted. A day of 4 sessions and one of 4,000; the
// programs are started in turn, round after round, each from a fresh process; medians. Needs an
// X display and a session bus:
//   xvfb-run -a dbus-run-session -- build/default/bench/bench_startup [rounds]
#include "process_memory.h"
#include "widget_data.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <httplib.h>
#include <nlohmann/json.hpp>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Environment = std::map<std::string, std::string>;

struct Start {
    std::string name;
    std::vector<std::string> command;
    Environment environment; // besides this process's own
    std::string painted;     // the output line's text that says the day is painted
};

struct Sample {
    double milliseconds = 0;
    double uiRssMegabytes = 0; // the started process alone
    double rssMegabytes = 0;   // its tree: the engine's web and network processes too
    double pssMegabytes = 0;
};

std::vector<std::string> environmentWith(const Environment& changes) {
    std::vector<std::string> entries;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        if (!changes.contains(text.substr(0, text.find('='))))
            entries.push_back(text);
    }
    for (const auto& [name, value] : changes)
        entries.push_back(name + "=" + value);
    return entries;
}

// Reads the program's output until a line holds `text`; false when it ends or a minute passes.
bool waitForLine(int output, const char* text) {
    std::string pending;
    const auto deadline = Clock::now() + 60s;
    while (Clock::now() < deadline) {
        pollfd ready{output, POLLIN, 0};
        if (::poll(&ready, 1, 1000) <= 0)
            continue;
        char buffer[4096];
        const ssize_t read = ::read(output, buffer, sizeof buffer);
        if (read <= 0)
            return false;
        pending.append(buffer, static_cast<std::size_t>(read));
        if (pending.find(text) != std::string::npos)
            return true;
    }
    return false;
}

Sample startOnce(const Start& start) {
    int pipe[2];
    if (::pipe(pipe) != 0)
        std::abort();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipe[1], 2); // where the engine writes the console
    posix_spawn_file_actions_addclose(&actions, pipe[0]);
    std::vector<std::string> command = start.command,
                             environment = environmentWith(start.environment);
    std::vector<char*> argv, envp;
    for (auto& argument : command)
        argv.push_back(argument.data());
    for (auto& entry : environment)
        envp.push_back(entry.data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);

    const auto begun = Clock::now();
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
        std::abort();
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe[1]);
    if (!waitForLine(pipe[0], start.painted.c_str())) {
        std::fprintf(stderr, "%s: the day was not painted\n", start.name.c_str());
        std::exit(1);
    }
    Sample sample;
    sample.milliseconds = std::chrono::duration<double, std::milli>(Clock::now() - begun).count();
    // Memory once the page has settled, its main loop running meanwhile.
    std::this_thread::sleep_for(2s);
    const auto tree = tavu::bench::processTree(pid);
    sample.uiRssMegabytes = static_cast<double>(tavu::bench::rssKilobytes(pid)) / 1024;
    for (const pid_t member : tree) {
        sample.rssMegabytes += static_cast<double>(tavu::bench::rssKilobytes(member)) / 1024;
        sample.pssMegabytes += static_cast<double>(tavu::bench::pssKilobytes(member)) / 1024;
    }
    for (const pid_t member : tree)
        ::kill(member, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    ::close(pipe[0]);
    std::this_thread::sleep_for(300ms); // the engine's processes go
    return sample;
}

// A studio server on loopback whose day holds `count` sessions, for the bearer token kToken.
constexpr char kToken[] = "bench-session";

std::string dayOf(int count) {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&seconds, &local);
    char date[16];
    std::strftime(date, sizeof date, "%F", &local);
    const auto epoch =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    nlohmann::json sessions = nlohmann::json::array();
    for (int i = 0; i < count; ++i) {
        // Minutes through the day, half of them over.
        const long long start = epoch + (i - count / 2) * 60'000LL;
        sessions.push_back({{"start", "09:00"},
                            {"end", "09:50"},
                            {"name", "来访者" + std::to_string(i + 1)},
                            {"id", std::to_string(1000 + i)},
                            {"startEpoch", start},
                            {"endEpoch", start + 50'000}});
    }
    return nlohmann::json{
        {"loggedIn", true}, {"date", date}, {"count", count}, {"sessions", sessions}}
        .dump();
}

double median(std::vector<double> values) {
    std::ranges::sort(values);
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;

    std::map<int, std::string> days = {{4, dayOf(4)}, {4000, dayOf(4000)}};
    std::atomic<int> sessions = 4; // the day being served (read by the server's thread)
    httplib::Server server;
    server.set_default_headers({{"Access-Control-Allow-Origin", "*"},
                                {"Access-Control-Allow-Headers", "Authorization, Content-Type"}});
    server.Options(
        ".*", [](const httplib::Request&, httplib::Response& response) { response.status = 204; });
    const auto day = [&](const httplib::Request& request, httplib::Response& response) {
        if (request.get_header_value("Authorization") != std::string("Bearer ") + kToken) {
            response.status = 401;
            return;
        }
        response.set_content(days.at(sessions), "application/json");
    };
    server.Get("/api/appointments", day);
    server.Get("/api/counselor/widget", day);
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { server.listen_after_bind(); });
    const std::string address = "http://127.0.0.1:" + std::to_string(port);

    // A profile of its own: the app knows its studio server and is signed in, and every program
    // starts from empty web data.
    const fs::path profile =
        fs::temp_directory_path() / ("tavu-bench-startup-" + std::to_string(::getpid()));
    fs::create_directories(profile / "config/glib-2.0/settings");
    std::ofstream(profile / "config/glib-2.0/settings/keyfile")
        << "[app/tavu/TaVu]\nserver-url='" << address << "'\n";
    const Environment profileEnvironment = {{"GSETTINGS_BACKEND", "keyfile"},
                                            {"XDG_CONFIG_HOME", (profile / "config").string()},
                                            {"XDG_DATA_HOME", (profile / "data").string()},
                                            {"XDG_CACHE_HOME", (profile / "cache").string()},
                                            {"XDG_STATE_HOME", (profile / "state").string()}};
    ::setenv("XDG_DATA_HOME", (profile / "data").c_str(), 1);
    const auto with = [&](Environment more) {
        more.insert(profileEnvironment.begin(), profileEnvironment.end());
        return more;
    };
    const auto painted = [](int count) {
        return "the day is painted: " + std::to_string(count) + " sessions";
    };
    struct Row {
        int sessions;
        Start start;
    };
    std::vector<Row> rows;
    for (const int count : {4, 4000}) {
        rows.push_back({count,
                        {"bare host, cairo, " + std::to_string(count),
                         {BENCH_STARTUP_HOST, "cairo", BENCH_BARE_PAGE,
                          "server=" + address + "&token=" + kToken},
                         with({}),
                         painted(count)}});
        // The real app; each start ends before the next, so none is a second instance.
        rows.push_back({count,
                        {"tavu, " + std::to_string(count),
                         {BENCH_TAVU},
                         with({{"G_MESSAGES_DEBUG", "tavu"}}),
                         painted(count)}});
    }
    std::vector<std::vector<Sample>> samples(rows.size());
    for (int round = 0; round < rounds; ++round)
        for (std::size_t i = 0; i < rows.size(); ++i) {
            fs::remove_all(profile / "data");
            fs::remove_all(profile / "cache");
            // Signed in, as the app left it.
            tavu::WidgetData::publish("{}", kToken, address, true);
            sessions = rows[i].sessions;
            samples[i].push_back(startOnce(rows[i].start));
        }
    fs::remove_all(profile);
    server.stop();
    serving.join();

    std::printf("%d rounds, medians\n%-24s %10s %12s %12s %12s\n", rounds, "", "painted ms",
                "UI RSS MiB", "tree RSS", "tree PSS");
    std::vector<Sample> medians;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        std::vector<double> ms, ui, rss, pss;
        for (const auto& s : samples[i]) {
            ms.push_back(s.milliseconds);
            ui.push_back(s.uiRssMegabytes);
            rss.push_back(s.rssMegabytes);
            pss.push_back(s.pssMegabytes);
        }
        medians.push_back({median(ms), median(ui), median(rss), median(pss)});
        std::printf("%-24s %10.0f %12.1f %12.1f %12.1f\n", rows[i].start.name.c_str(),
                    medians.back().milliseconds, medians.back().uiRssMegabytes,
                    medians.back().rssMegabytes, medians.back().pssMegabytes);
    }
    const Sample &bare = medians[0], &app = medians[1], &app4000 = medians[3];
    std::printf("tavu / bare host, 4 sessions: painted %.2f× (goal ≤ 1.1×), UI RSS %+.1f MiB "
                "(goal ≤ +15), tree RSS %.2f×, PSS %.2f×\n",
                app.milliseconds / bare.milliseconds, app.uiRssMegabytes - bare.uiRssMegabytes,
                app.rssMegabytes / bare.rssMegabytes, app.pssMegabytes / bare.pssMegabytes);
    std::printf("tavu, 4,000 sessions / 4: painted %.2f× (goal ≤ 1.5×)\n",
                app4000.milliseconds / app.milliseconds);
}
