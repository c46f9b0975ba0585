#include "session_reminders.h"

#include "file_io.h"
#include "json_object.h"
#include "text.h"
#include "widget_card.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>

#include <glib.h>

namespace tavu {
namespace {

using Clock = std::chrono::system_clock;

constexpr std::size_t kLargestFile = 256 * std::size_t{1024};
// The most characters of a client's name, and of a time, a reminder shows.
constexpr std::size_t kLongestName = 40;
constexpr std::size_t kLongestTime = 20;

// How long an announced session is remembered after its start.
constexpr auto kRemembered = std::chrono::hours(24);

// The key of a session: its id (or, without one, its place in the list) and its start, so that a
// session moved to another time is announced again, and one listed in two days' answers (around
// midnight) is announced once.
std::string keyOf(const ScheduledSession& session, std::size_t index, double startMs) {
    const auto& id = session.id;
    return (id ? "id:" + *id : "#" + std::to_string(index)) + "/" +
           std::to_string(static_cast<std::int64_t>(std::floor(startMs)));
}

// The start a key holds, in milliseconds since 1970 (what follows its last "/").
std::optional<std::int64_t> startOf(std::string_view key) {
    const auto slash = key.rfind('/');
    if (slash == std::string_view::npos)
        return std::nullopt;
    std::int64_t start = 0;
    const auto digits = key.substr(slash + 1);
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), start);
    if (error != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    return start;
}

// An earlier version's key began with the day it was announced on ("yyyy-MM-dd/"); the rest is
// today's key.
std::string_view withoutDay(std::string_view key) {
    const bool day = key.size() > 11 && key[4] == '-' && key[7] == '-' && key[10] == '/' &&
                     std::all_of(key.begin(), key.begin() + 10,
                                 [](char c) { return c == '-' || (c >= '0' && c <= '9'); });
    return day ? key.substr(11) : key;
}

} // namespace

ReminderPlan planReminders(const ScheduleEntry& entry, Clock::time_point now,
                           std::chrono::minutes lead, bool redacted,
                           const std::set<std::string>& announced) {
    ReminderPlan plan;
    if (lead <= std::chrono::minutes::zero() || !entry.loggedIn() || !entry.current())
        return plan;
    if (entry.offline && (!entry.syncedAt || now - *entry.syncedAt > lead))
        return plan;
    const auto sessions = entry.rows();
    for (std::size_t index = 0; index < sessions.size(); ++index) {
        const auto& session = sessions[index];
        const auto& startMs = session.startEpoch;
        if (!startMs || *startMs <= 0)
            continue;
        const Clock::time_point start = instantOf(*startMs);
        if (start <= now)
            continue; // under way or over
        const Clock::time_point due = start - lead;
        if (now < due) {
            if (!plan.next || due < *plan.next)
                plan.next = due;
            continue;
        }
        std::string key = keyOf(session, index, *startMs);
        if (announced.contains(key))
            continue;
        // To the nearest minute, one at least: a session 9 min 59 s away is "10 分钟后".
        const auto minutes =
            std::max<long long>(1, std::chrono::round<std::chrono::minutes>(start - now).count());
        // The studio's texts, each kept to one short line of its own.
        const auto field = [](const std::optional<std::string>& text, std::size_t length) {
            return singleLine(text.value_or(""), length);
        };
        const std::string name = field(session.name, kLongestName);
        const std::string who = redacted || name.empty() ? "来访者的咨询" : name + " 的咨询";
        plan.due.push_back(
            {std::move(key), std::to_string(minutes) + " 分钟后：" + who,
             field(session.start, kLongestTime) + "\u2013" + field(session.end, kLongestTime),
             recordUrl(session)});
    }
    return plan;
}

std::filesystem::path remindersFile() {
    return std::filesystem::path(g_get_user_state_dir()) / "tavu" / "reminders.json";
}

bool stillRemembered(std::string_view key, Clock::time_point now) {
    const auto start = startOf(key);
    return start && instantOf(static_cast<double>(*start)) + kRemembered > now;
}

std::set<std::string> loadAnnounced(const std::filesystem::path& file, Clock::time_point now) {
    std::set<std::string> keys;
    const auto text = readSmallFile(file, kLargestFile);
    auto document = text ? parseJsonObject(*text) : std::nullopt;
    if (!document || !document->contains("announced") || !(*document)["announced"].is_array())
        return keys;
    for (const auto& key : (*document)["announced"])
        if (key.is_string())
            if (const auto own = withoutDay(key.get_ref<const std::string&>());
                stillRemembered(own, now))
                keys.emplace(own);
    return keys;
}

bool storeAnnounced(const std::filesystem::path& file, const std::set<std::string>& keys) {
    return makeDirectories(file.parent_path(), 0700) &&
           writeFileAtomically(file, nlohmann::json{{"announced", keys}}.dump() + "\n",
                               {.mode = 0600});
}

} // namespace tavu
