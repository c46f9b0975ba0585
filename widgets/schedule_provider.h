#pragma once

#include "http_session.h"
#include "schedule_entry.h"
#include "widget_data.h"

#include <chrono>
#include <functional>
#include <vector>

namespace tavu {

struct Timeline {
    std::vector<ScheduleEntry> entries;
    std::chrono::system_clock::time_point reloadAfter;
};

// Builds the widgets' timelines: reads the published credential, fetches today's snapshot
// from the studio server, caches it, signs out on a rejected token and falls back to the
// cache offline.
struct ScheduleProvider {
    static constexpr std::chrono::seconds requestTimeout{8};
    static constexpr std::size_t largestAnswer = WidgetData::largestSnapshot;
    static constexpr std::chrono::seconds refreshInterval{900};
    // How long a request may take: requestTimeout, shortened by tests of servers that hang.
    static inline std::chrono::milliseconds timeout = requestTimeout;

    ScheduleEntry placeholder() const;
    // At once, with the cached snapshot.
    void getSnapshot(const std::function<void(ScheduleEntry)>& completion) const;
    // At once without a usable credential; otherwise from the HTTP session's worker thread.
    // The completion is called exactly once.
    void getTimeline(std::function<void(Timeline)> completion) const;

    // What an answer to a request made under the credential generation `startingGeneration`
    // leads to: `show` gets the snapshot to show and whether it is the offline cache. Checks
    // that the credential is still the same generation, then stores a fresh snapshot or signs
    // out on a rejected token, all under the store's lock, so a publish can never fall in
    // between. `show` is called under that lock, before the store: the store may still be going
    // on when it returns.
    using Show = std::function<void(SharedDay snapshot, bool offline)>;
    static void handleAnswer(const std::optional<std::string>& startingGeneration,
                             const HttpResponse& response, const Show& show);

    // Returns once a store still going on after its timeline was handed over has ended (at
    // most WidgetData::lockWait later). For a program about to end, and for tests.
    static void settle();

    // Hands the timeline of `snapshot` at the current time to `completion`.
    static void finish(const SharedDay& snapshot, bool offline,
                       const std::function<void(Timeline)>& completion);
};

// The timeline of a snapshot at `now`: now, every session boundary strictly between now and
// the next local midnight (in array order, then sorted; equal instants kept), midnight;
// reloading at the earlier of now + 15 minutes and midnight.
Timeline buildTimeline(const SharedDay& snapshot, bool offline,
                       std::chrono::system_clock::time_point now);

// The start of the next local day after `now` (correct across daylight-saving changes).
std::chrono::system_clock::time_point nextLocalMidnight(std::chrono::system_clock::time_point now);

} // namespace tavu
