// Reading a snapshot's day in one pass and building its timeline, against parsing the snapshot's
// text into a document (the least any reader of it does).
#include "json_object.h"
#include "schedule_provider.h"

#include <benchmark/benchmark.h>

namespace {

using Clock = std::chrono::system_clock;

// Gives text rather than a JSON tree, so one benchmark can time the parsing and the other can
// parse once before its loop.
std::string snapshotText(int count) {
    {
        const auto now = Clock::now();
        const double nowMs =
            std::chrono::duration<double, std::milli>(now.time_since_epoch()).count();
        nlohmann::json sessions = nlohmann::json::array();
        // Starts are 1,000 ms apart and each session lasts 500 ms, so none overlap: i = 2 runs
        // from nowMs + 2000 to nowMs + 2500.
        for (int i = 0; i < count; ++i)
            sessions.push_back({{"start", "09:00"},
                                {"end", "09:50"},
                                {"name", "张*"},
                                {"id", "R-" + std::to_string(i)},
                                {"startEpoch", nowMs + 1000.0 * i},
                                {"endEpoch", nowMs + 1000.0 * i + 500}});
        return nlohmann::json{
            {"loggedIn", true}, {"date", "2026-12-15"}, {"count", count}, {"sessions", sessions}}
            .dump();
    }
}

void BM_ParseSnapshot(benchmark::State& state) {
    // Made outside the loop, so that only the parsing is timed.
    const std::string text = snapshotText(static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(tavu::parseJsonObject(text));
}

void BM_ReadDay(benchmark::State& state) {
    const std::string text = snapshotText(static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(tavu::ScheduleDay::parse(text));
}

// The entries share the day: this grows with the sessions, not their square.
void BM_BuildTimeline(benchmark::State& state) {
    const tavu::SharedDay day =
        *tavu::ScheduleDay::parse(snapshotText(static_cast<int>(state.range(0))));
    for (auto _ : state)
        benchmark::DoNotOptimize(tavu::buildTimeline(day, false, Clock::now()));
}

BENCHMARK(BM_ParseSnapshot)->Arg(30)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadDay)->Arg(30)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildTimeline)->Arg(30)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
