// publish (two atomic durable writes) against the bare system calls that any durable atomic
// replacement needs: write + fsync + rename + directory fsync, twice, of the same bytes.
#include "widget_data.h"

#include <chrono>
#include <cstdlib>
#include <fstream>

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Built once, before main runs, so no timed loop pays for making the JSON; publish is handed this
// text and the bare calls write it as schedule.json.
const std::string kSnapshot = [] {
    nlohmann::json sessions = nlohmann::json::array();
    for (int i = 0; i < 12; ++i)
        sessions.push_back({{"start", "09:00"},
                            {"end", "09:50"},
                            {"name", "张*"},
                            {"id", "A" + std::to_string(i)},
                            {"startEpoch", 1765789200000 + i},
                            {"endEpoch", 1765792200000 + i}});
    return nlohmann::json{
        {"loggedIn", true}, {"date", "2026-12-15"}, {"count", 12}, {"sessions", sessions}}
        .dump();
}();

// The first call makes the directory and points XDG_DATA_HOME at it; later calls return the same
// path, so a benchmark works alone or after the others. Call it before publish.
fs::path prepareHome() {
    static const fs::path home = [] {
        std::string pattern = (fs::temp_directory_path() / "tavu-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            std::abort();
        ::setenv("XDG_DATA_HOME", pattern.c_str(), 1);
        return fs::path(pattern);
    }();
    return home;
}

// The temporary sits in the target's own directory, since rename replaces atomically only within
// one file system. Its bytes are synced before the rename, so the final name does not come to
// stand for data not yet on disk.
void bareReplace(const fs::path& directory, const char* name, const std::string& bytes) {
    const fs::path temporary = directory / (std::string(".") + name + ".tmp");
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // A failed open ends here too: write on -1 returns -1, which never equals the size.
    if (::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
        std::abort();
    ::fsync(fd);
    ::close(fd);
    ::rename(temporary.c_str(), (directory / name).c_str());
    // The rename changes the directory, not the file, so it needs a sync of its own to last.
    const int dir = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::fsync(dir);
    ::close(dir);
}

void BM_Publish(benchmark::State& state) {
    prepareHome();
    for (auto _ : state)
        tavu::WidgetData::publish(kSnapshot, "token-0123456789", "https://203.0.113.7:8443", true);
}

// Holds the same token and server as the publish calls.
const std::string kCredential =
    R"({"generation":"9F2C1E4A-7B3D-4C5E-8F6A-1B2C3D4E5F60","masked":true,"server":"https://203.0.113.7:8443","token":"token-0123456789"})";

void bareReplaceTwice(const fs::path& directory) {
    bareReplace(directory, "schedule.json", kSnapshot);
    bareReplace(directory, "credential.json", kCredential);
}

void BM_BareDurableReplaceTwice(benchmark::State& state) {
    const fs::path directory = prepareHome() / "bare";
    fs::create_directories(directory);
    for (auto _ : state)
        bareReplaceTwice(directory);
}

// Both in turn within one loop, so the disk's drift over the run falls on both alike: the
// counter "ratio" is the time of publish over the time of the bare calls.
void BM_PublishOverBareInTurn(benchmark::State& state) {
    const fs::path directory = prepareHome() / "bare";
    fs::create_directories(directory);
    using Clock = std::chrono::steady_clock;
    // The braces matter: a duration left without them starts with an indeterminate count.
    Clock::duration publishing{}, bare{};
    for (auto _ : state) {
        const auto start = Clock::now();
        tavu::WidgetData::publish(kSnapshot, "token-0123456789", "https://203.0.113.7:8443", true);
        const auto published = Clock::now();
        bareReplaceTwice(directory);
        publishing += published - start;
        bare += Clock::now() - published;
    }
    // Mean per iteration: 3 s summed over 1,000 iterations gives 3 ms. Call it only after the
    // loop, when the iteration count is final.
    const auto ms = [&](Clock::duration d) {
        return std::chrono::duration<double, std::milli>(d).count() / state.iterations();
    };
    state.counters["publish_ms"] = ms(publishing);
    state.counters["bare_ms"] = ms(bare);
    state.counters["ratio"] = ms(publishing) / ms(bare);
}

// Waiting for the disk uses hardly any CPU time, so wall time must decide how many iterations run.
BENCHMARK(BM_Publish)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_BareDurableReplaceTwice)->UseRealTime()->MinTime(2.0);
// Each iteration does both jobs, hence twice the minimum time.
BENCHMARK(BM_PublishOverBareInTurn)->UseRealTime()->MinTime(4.0);

} // namespace

BENCHMARK_MAIN();
