// Start to first finished load, and the memory once the page has settled: the real `tavu`
// (application, window, bridge and all) against a bare WebKitGTK 6.0 host loading the same
// files in its default configuration, and against the bare host drawing as the app does on a
// machine without a GPU. The three are started in turn, round after round, each from a fresh
// process; the figures are medians. Needs an X display and a session bus:
//   xvfb-run -a dbus-run-session -- build/default/bench/bench_startup [rounds]
#include "process_memory.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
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
    const char* name;
    std::vector<std::string> command;
    Environment environment; // besides this process's own
    const char* loaded;      // the output line's text that says the first load finished
};

struct Sample {
    double milliseconds = 0;
    double rssMegabytes = 0;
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
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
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
    if (!waitForLine(pipe[0], start.loaded)) {
        std::fprintf(stderr, "%s: no finished load\n", start.name);
        std::exit(1);
    }
    Sample sample;
    sample.milliseconds = std::chrono::duration<double, std::milli>(Clock::now() - begun).count();
    // Memory once the page has settled, its main loop running meanwhile.
    std::this_thread::sleep_for(2s);
    const auto tree = tavu::bench::processTree(pid);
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

double median(std::vector<double> values) {
    std::ranges::sort(values);
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    // A profile of its own: the app knows its studio server (no first-start dialog) and every
    // program starts from empty web data, as at a first start.
    const fs::path profile =
        fs::temp_directory_path() / ("tavu-bench-startup-" + std::to_string(::getpid()));
    fs::create_directories(profile / "config/glib-2.0/settings");
    std::ofstream(profile / "config/glib-2.0/settings/keyfile")
        << "[app/tavu/TaVu]\nserver-url='https://studio.example'\n";
    const Environment profileEnvironment = {{"GSETTINGS_BACKEND", "keyfile"},
                                            {"XDG_CONFIG_HOME", (profile / "config").string()},
                                            {"XDG_DATA_HOME", (profile / "data").string()},
                                            {"XDG_CACHE_HOME", (profile / "cache").string()},
                                            {"XDG_STATE_HOME", (profile / "state").string()}};
    const auto with = [&](Environment more) {
        more.insert(profileEnvironment.begin(), profileEnvironment.end());
        return more;
    };
    const std::vector<Start> starts = {
        {"bare WebKitGTK host, defaults", {BENCH_STARTUP_HOST}, with({}), "loaded"},
        {"bare WebKitGTK host, cairo", {BENCH_STARTUP_HOST, "cairo"}, with({}), "loaded"},
        // The real app; each start ends before the next, so none is a second instance.
        {"tavu", {BENCH_TAVU}, with({{"G_MESSAGES_DEBUG", "tavu"}}), "page loaded:"},
    };
    std::vector<std::vector<Sample>> samples(starts.size());
    for (int round = 0; round < rounds; ++round)
        for (std::size_t i = 0; i < starts.size(); ++i) {
            fs::remove_all(profile / "data");
            fs::remove_all(profile / "cache");
            samples[i].push_back(startOnce(starts[i]));
        }
    fs::remove_all(profile);

    std::printf("%d rounds, medians\n%-32s %10s %10s %10s\n", rounds, "", "load ms", "RSS MiB",
                "PSS MiB");
    std::vector<Sample> medians;
    for (std::size_t i = 0; i < starts.size(); ++i) {
        std::vector<double> ms, rss, pss;
        for (const auto& s : samples[i]) {
            ms.push_back(s.milliseconds);
            rss.push_back(s.rssMegabytes);
            pss.push_back(s.pssMegabytes);
        }
        medians.push_back({median(ms), median(rss), median(pss)});
        std::printf("%-32s %10.0f %10.1f %10.1f\n", starts[i].name, medians.back().milliseconds,
                    medians.back().rssMegabytes, medians.back().pssMegabytes);
    }
    const Sample& bare = medians.front();
    const Sample& app = medians.back();
    std::printf("tavu / bare defaults: load %.2f×, PSS %.2f×, RSS %.2f×\n",
                app.milliseconds / bare.milliseconds, app.pssMegabytes / bare.pssMegabytes,
                app.rssMegabytes / bare.rssMegabytes);
}
