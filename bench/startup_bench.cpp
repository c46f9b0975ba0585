// Start to first finished load, and memory after it, of the app's workspace against a bare
// WebKitGTK host serving the same files, alternating in the same run. Needs an X display:
//   xvfb-run -a build/default/bench/bench_startup
#include <cstdio>
#include <string>

#include <benchmark/benchmark.h>

namespace {

struct Sample {
    double milliseconds = 0;
    long rssKilobytes = 0;
};

Sample startOnce(const char* mode) {
    const std::string command = std::string(BENCH_STARTUP_HOST) + " " + mode + " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    Sample sample;
    if (!pipe || std::fscanf(pipe, "%lf %ld", &sample.milliseconds, &sample.rssKilobytes) != 2)
        std::abort();
    pclose(pipe);
    return sample;
}

void BM_StartToFirstLoad(benchmark::State& state, const char* mode) {
    double rss = 0;
    for (auto _ : state) {
        const Sample sample = startOnce(mode);
        state.SetIterationTime(sample.milliseconds / 1000);
        rss += static_cast<double>(sample.rssKilobytes);
    }
    state.counters["rss_MB"] = rss / static_cast<double>(state.iterations()) / 1024;
}

BENCHMARK_CAPTURE(BM_StartToFirstLoad, bare, "bare")
    ->UseManualTime()
    ->Iterations(12)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_StartToFirstLoad, tavu, "tavu")
    ->UseManualTime()
    ->Iterations(12)
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
