#pragma once

#include "schedule_entry.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tavu {

// A desktop notification a few minutes before a session starts. Its texts are plain text, the
// studio's parts each cut to one short line (see singleLine).
struct SessionReminder {
    std::string key;                      // the session's, the same however often it is planned
    std::string title;                    // "10 分钟后：张* 的咨询"
    std::string body;                     // "14:00–14:50"
    std::optional<std::string> recordUrl; // "tavu://record/<id>" when the session has a record
    bool operator==(const SessionReminder&) const = default;
};

struct ReminderPlan {
    std::vector<SessionReminder> due;                          // to announce now
    std::optional<std::chrono::system_clock::time_point> next; // when the next one falls due
};

// The reminders of `entry`'s sessions at `now`, `lead` before each start: those due now (their
// start is at most `lead` away and still to come, so a session booked later than that is due at
// once) that are not in `announced`, and when the next one falls due. None with a zero lead,
// signed out, for another day, or offline with a snapshot older than the lead (or of unknown
// age). `redacted` leaves the client's name out of the title.
ReminderPlan planReminders(const ScheduleEntry& entry, std::chrono::system_clock::time_point now,
                           std::chrono::minutes lead, bool redacted,
                           const std::set<std::string>& announced);

// The sessions already announced, kept across restarts: $XDG_STATE_HOME/tavu/reminders.json.
// A session is remembered for a day after its start (`stillRemembered`); only those are read.
std::filesystem::path remindersFile();
bool stillRemembered(std::string_view key, std::chrono::system_clock::time_point now);
std::set<std::string> loadAnnounced(const std::filesystem::path& file,
                                    std::chrono::system_clock::time_point now);
bool storeAnnounced(const std::filesystem::path& file, const std::set<std::string>& keys);

} // namespace tavu
