// An export through the real program: the real `tavu`, started afresh for every round (cold),
// driven through WebDriver and drawing as it does on this machine (without GL where there is no
// GPU). Its page hands over a Base64 text of the largest accepted size (70 MiB) through the
// bridge's saveFile and, in alternate rounds for comparison, inside the message's JSON. Timed
// from the call to the exported file in place; the memory is that of the app's whole process
// tree (the app its own driver started, the engine's web and network processes): the sum of each
// process's peak RSS rise during the export, and with it the largest the memory files holding
// the decoded bytes grew (no process maps them, so no RSS shows them), as multiples of the text.
// Needs an X display and a session bus:
//   xvfb-run -a dbus-run-session -- build/default/bin/bench_export_app [rounds]
#include "file_export.h"
#include "preferences.h"
#include "process_memory.h"
#include "renderer_choice.h"
#include "webdriver_session.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <glib.h>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Milliseconds = std::chrono::duration<double, std::milli>;

// The exported file, once it is in place whole (it is renamed into place when written).
std::optional<fs::path> exported(const fs::path& temporary, std::uintmax_t size) {
    std::error_code error;
    for (const auto& folder : fs::directory_iterator(temporary, error)) {
        const fs::path file = folder.path() / "big.csv";
        if (folder.path().filename().string().starts_with("tavu-export-") &&
            fs::file_size(file, error) == size)
            return file;
    }
    return std::nullopt;
}

// The app's process: the one named "tavu" under the driver.
pid_t appUnder(pid_t driver) {
    for (const pid_t pid : tavu::bench::processTree(driver)) {
        std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
        std::string name;
        std::getline(comm, name);
        if (name == "tavu")
            return pid;
    }
    return -1;
}

// The bytes the memory files of an export in `processes` hold now.
std::uintmax_t memoryFileBytes(const std::vector<pid_t>& processes) {
    std::uintmax_t bytes = 0;
    std::error_code error;
    for (const pid_t pid : processes)
        for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error))
            if (fs::read_symlink(fd.path(), error).string().starts_with("/memfd:tavu-export")) {
                const auto size = fs::file_size(fd.path(), error);
                bytes += error ? 0 : size;
            }
    return bytes;
}

struct Round {
    double milliseconds = 0;
    double rise = 0;       // × the text
    double memoryFile = 0; // × the text
};

std::optional<Round> exportOnce(const fs::path& tavu, const fs::path& temporary,
                                const char* script) {
    tavu::test::WebDriverSession session(tavu, temporary.parent_path() / "driver.log");
    if (!session.started())
        return std::nullopt;
    const std::string groups = std::to_string(tavu::kLongestExportBase64 / 4);
    // Made flat before the clock starts: the engine builds a repeated text lazily, and the first
    // reading would otherwise count the making of the text as part of the export.
    session.execute("window.benchText = 'QUJD'.repeat(" + groups +
                    "); return benchText.indexOf('!');");
    const pid_t app = appUnder(session.driverPid());
    if (app < 0)
        return std::nullopt;
    const auto tree = tavu::bench::processTree(app);
    std::map<pid_t, long> before;
    for (const pid_t pid : tree) {
        std::ofstream("/proc/" + std::to_string(pid) + "/clear_refs") << "5"; // peak from now on
        before[pid] = tavu::bench::procKilobytes(pid, "status", "VmRSS:");
    }
    const auto bytes = std::uintmax_t{tavu::kLongestExportBytes};
    const auto start = Clock::now();
    session.execute(script);
    const auto deadline = start + std::chrono::seconds(60);
    std::uintmax_t held = 0;
    while (!exported(temporary, bytes) && Clock::now() < deadline) {
        held = std::max(held, memoryFileBytes(tree));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!exported(temporary, bytes))
        return std::nullopt;
    Round round{.milliseconds = Milliseconds(Clock::now() - start).count(),
                .memoryFile = double(held) / double(tavu::kLongestExportBase64)};
    std::this_thread::sleep_for(std::chrono::milliseconds(200)); // the peak after the file too
    long rise = 0;
    for (const pid_t pid : tavu::bench::processTree(app))
        if (before.contains(pid))
            rise += tavu::bench::procKilobytes(pid, "status", "VmHWM:") - before[pid];
    round.rise = double(rise) * 1024 / double(tavu::kLongestExportBase64);
    for (const auto& folder : fs::directory_iterator(temporary))
        if (folder.path().filename().string().starts_with("tavu-export-"))
            fs::remove_all(folder.path());
    return round;
}

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    char home[] = "/tmp/tavu-export-app-bench-XXXXXX";
    if (!::mkdtemp(home))
        return 1;
    const fs::path temporary = fs::path(home) / "tmp";
    fs::create_directories(temporary);
    for (const char* variable :
         {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
        g_setenv(variable, home, TRUE);
    g_setenv("TMPDIR", temporary.c_str(), TRUE);
    g_setenv("GSETTINGS_BACKEND", "keyfile", TRUE); // the settings too, in the home
    // A studio server is known, so the app asks for none.
    tavu::SettingsPreferences().set("tavu.serverURL", "https://studio.example");
    const fs::path tavu = fs::canonical("/proc/self/exe").parent_path() / "tavu";
    // Driven, the app keeps GL unless told otherwise: told what it chooses undriven.
    const auto renderer = tavu::chooseRenderer(tavu::readGraphicsFacts(tavu::processVariable));
    g_setenv(tavu::kRendererSetting, renderer.renderer == tavu::Renderer::Gl ? "gl" : "cairo",
             TRUE);

    // The bridge's saveFile (the text beside the message), and a body the page wrote itself with
    // its own JSON form (the text inside the JSON), in turn, each in a fresh app.
    const struct {
        const char* name;
        const char* script;
    } ways[] = {
        {"saveFile", "OrvexNative.saveFile('big.csv', 'text/csv', benchText); return 0;"},
        {"inside the JSON",
         "webkit.messageHandlers.tavu.postMessage({toJSON() { return {action: 'export', "
         "name: 'big.csv', base64: benchText}; }}); return 0;"},
    };
    std::vector<Round> results[std::size(ways)];
    for (int round = 0; round < rounds; ++round)
        for (std::size_t way = 0; way < std::size(ways); ++way) {
            const auto result = exportOnce(tavu, temporary, ways[way].script);
            if (!result) {
                std::fprintf(stderr, "%s: no export (see %s/driver.log)\n", ways[way].name, home);
                return 1;
            }
            results[way].push_back(*result);
        }
    const auto median = [](std::vector<double> values) {
        std::ranges::sort(values);
        return values[values.size() / 2];
    };
    std::printf("%.0f MiB of Base64 from the page of the real app to the file in place, a fresh "
                "app each round, %d rounds, medians\n",
                double(tavu::kLongestExportBase64) / 1048576, rounds);
    std::printf("drawing with %s\n%-18s %10s %20s %14s %10s\n", g_getenv(tavu::kRendererSetting),
                "", "time ms", "tree's peak rise ×", "memory file ×", "sum ×");
    for (std::size_t way = 0; way < std::size(ways); ++way) {
        std::vector<double> times, rises, files, sums;
        for (const auto& result : results[way]) {
            times.push_back(result.milliseconds);
            rises.push_back(result.rise);
            files.push_back(result.memoryFile);
            sums.push_back(result.rise + result.memoryFile);
        }
        std::printf("%-18s %10.0f %20.2f %14.2f %10.2f\n", ways[way].name, median(times),
                    median(rises), median(files), median(sums));
    }
    std::printf("goals for saveFile: time <= 500 ms, the tree's peak rise with the memory file "
                "<= 1.2 × the text\n");
    fs::remove_all(home);
    return 0;
}
