/*
 * Fetches the day's schedule and spreads it over the moments at which a card has to change.
 * getTimeline either finishes at once with an empty day or sends a request, whose answer
 * handleAnswer turns into a fresh, cached or empty day for finish to build the timeline from. The
 * store's lock is held from the credential check to the end of the cache write, and settle waits
 * on that same lock.
 */
#include "schedule_provider.h"

#include "json_object.h"
#include "widget_data.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <glib.h>

namespace tavu {
namespace {

using Clock = std::chrono::system_clock;

// The generation of a credential: its text, or nullopt when missing or not a text.
std::optional<std::string> generationOf(const nlohmann::json& credential) {
    return lookup::string(credential, "generation");
}

// The day in the cache; an empty one when there is none to read.
ScheduleDay cachedDay() {
    const auto text = WidgetData::readText(WidgetData::scheduleFile);
    return text ? ScheduleDay::parse(*text).value_or(ScheduleDay{}) : ScheduleDay{};
}

// A token that could not travel in a header line unchanged is not usable.
bool usableToken(std::string_view token) {
    // The length 3 is given so that the NUL belongs to the set; a bare literal would end before
    // it.
    return !token.empty() &&
           token.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

} // namespace

Clock::time_point nextLocalMidnight(Clock::time_point now) {
    const std::time_t seconds = Clock::to_time_t(now);
    std::tm local{};
    localtime_r(&seconds, &local);
    // mktime carries the overflow: 31 January becomes day 32, which it reads as 1 February.
    local.tm_mday += 1;
    local.tm_hour = 0;
    local.tm_min = 0;
    local.tm_sec = 0;
    // Lets mktime work out daylight saving for the new date; today's flag could put midnight an
    // hour off when the clocks change.
    local.tm_isdst = -1;
    return Clock::from_time_t(std::mktime(&local));
}

Timeline buildTimeline(const SharedDay& snapshot, bool offline, Clock::time_point now) {
    const Clock::time_point midnight = nextLocalMidnight(now);
    // Even a day without sessions gives these two entries. Boundaries added below lie strictly
    // between them, so after sorting the first entry is still the one of now, which render() in
    // main.cpp relies on.
    std::vector<Clock::time_point> dates{now, midnight};
    const auto milliseconds = [](Clock::time_point t) {
        return std::chrono::duration<double, std::milli>(t.time_since_epoch()).count();
    };
    const double nowMs = milliseconds(now);
    const double midnightMs = milliseconds(midnight);
    if (snapshot->sessions)
        for (const auto& session : *snapshot->sessions)
            for (const auto& epoch : {session.startEpoch, session.endEpoch})
                // Compared as numbers first, so only instants of today are converted.
                if (epoch && *epoch > nowMs && *epoch < midnightMs)
                    dates.push_back(instantOf(*epoch));
    std::stable_sort(dates.begin(), dates.end());
    Timeline timeline;
    timeline.entries.reserve(dates.size());
    for (const auto date : dates)
        timeline.entries.push_back({date, snapshot, offline, {}});
    // At 10:00, sessions 9:30–10:20 and 14:00–14:50 give entries at 10:00, 10:20, 14:00, 14:50 and
    // midnight, with a reload at 10:15. At 23:50 the reload comes at midnight, not at 00:05.
    timeline.reloadAfter = std::min(now + ScheduleProvider::refreshInterval, midnight);
    return timeline;
}

ScheduleEntry ScheduleProvider::placeholder() const {
    return {Clock::now(), {}, false, {}};
}

void ScheduleProvider::getSnapshot(const std::function<void(ScheduleEntry)>& completion) const {
    completion({Clock::now(), cachedDay(), false, {}});
}

void ScheduleProvider::finish(const SharedDay& snapshot, bool offline,
                              const std::function<void(Timeline)>& completion) {
    // The clock is read again here, so the timeline starts when the answer is handled, not when
    // the request was sent.
    Timeline timeline = buildTimeline(snapshot, offline, Clock::now());
    if (offline) {
        // planReminders needs this time: it plans nothing from an offline entry that lacks it or
        // whose copy is older than the lead.
        const auto synced = WidgetData::modified(WidgetData::scheduleFile);
        for (auto& entry : timeline.entries)
            entry.syncedAt = synced;
    }
    completion(std::move(timeline));
}

void ScheduleProvider::getTimeline(std::function<void(Timeline)> completion) const {
    nlohmann::json credential = WidgetData::read(WidgetData::credentialFile);
    const auto token = lookup::string(credential, "token");
    const auto storedServer = lookup::string(credential, "server");
    const auto server = storedServer ? WidgetData::normalizedServer(*storedServer) : std::nullopt;
    // Without a usable token and server the empty day is shown as not offline, so the headline
    // asks for a sign-in.
    if (!token || !usableToken(*token) || !server) {
        finish({}, false, completion);
        return;
    }
    const bool masked = lookup::boolean(credential, "masked").value_or(false);
    HttpRequest request;
    request.url = *server + "/api/counselor/widget?date=" + localDateText(Clock::now()) +
                  "&mask=" + (masked ? "1" : "0");
    request.headers = {"Authorization: Bearer " + *token};
    request.timeout = timeout;
    request.maxBodyBytes = largestAnswer;
    // The callback holds the generation read before sending, for handleAnswer to compare, and
    // nothing of the provider itself, which may be a temporary long gone when the answer arrives.
    WidgetData::session().send(
        std::move(request), [generation = generationOf(credential),
                             completion = std::move(completion)](const HttpResponse& response) {
            handleAnswer(generation, response, [&](const SharedDay& snapshot, bool offline) {
                finish(snapshot, offline, completion);
            });
        });
}

void ScheduleProvider::settle() {
    // In render() the timeline arrives from within show, with the lock already held, so taking it
    // here waits for the write that follows.
    const WidgetData::Lock stored; // held by the store from the check to its end
}

void ScheduleProvider::handleAnswer(const std::optional<std::string>& startingGeneration,
                                    const HttpResponse& response, const Show& show) {
    const WidgetData::Lock lock;
    // Read again under the lock, since the credential may have changed while the request was under
    // way. Two missing generations count as equal. On a mismatch the answer is neither shown nor
    // cached.
    if (generationOf(WidgetData::read(WidgetData::credentialFile)) != startingGeneration) {
        g_debug("an answer for an earlier session is dropped");
        show(cachedDay(), false);
        return;
    }
    // An answer without a status equals none of these codes and so ends at the cached day below.
    if (response.status == 401 || response.status == 403) {
        show({}, false);
        WidgetData::publish("{}", "", "", true);
        return;
    }
    if (response.status == 200 && !response.tooLarge && !response.transportError &&
        response.body.size() <= largestAnswer) {
        // A body that does not parse leaves the cache file as it was and falls through to the
        // offline case.
        if (auto snapshot = ScheduleDay::parse(response.body)) {
            // Shown first: the widget need not wait for the disk, and the lock still keeps a
            // publish from falling between the check above and the store. The cache keeps the
            // answer's own bytes: a JSON object, as just parsed.
            show(std::move(*snapshot), false);
            WidgetData::writeText(response.body, WidgetData::scheduleFile);
            return;
        }
    }
    // Order matters: status 200 explains a failure only once the size limit and a reported error
    // are ruled out.
    const char* why = response.tooLarge         ? "the answer passed its size limit"
                      : !response.error.empty() ? response.error.c_str()
                      : response.status == 200  ? "the answer is no JSON object"
                                                : "the server answered with an error";
    g_debug("no fresh schedule (status %ld, curl code %d: %s): showing the cached one",
            response.status.value_or(0), response.errorCode, why);
    show(cachedDay(), true);
}

} // namespace tavu
