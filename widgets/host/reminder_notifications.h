#pragma once

#include "main_loop.h"
#include "schedule_entry.h"

#include <chrono>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include <gio/gio.h>

namespace tavu {

// The reminders before each session, as the desktop's notifications: each announced once (the
// announced ones are kept in the reminders file for the day, so a restart does not repeat
// them), a click opens the schedule, and 打开咨询记录 the session's record (the application's
// "open-url" action, added here). Their bodies are escaped for a service that reads markup; the
// summary is plain text to every one.
class ReminderNotifications {
  public:
    // `due` gives what to plan from now: the entry shown, the lead, whether names are hidden; it
    // is asked again when the next reminder falls due.
    struct Due {
        std::optional<ScheduleEntry> entry;
        std::chrono::minutes lead;
        bool redacted;
    };
    ReminderNotifications(GApplication* application, std::function<Due()> due);

    // Announces the reminders due now and wakes for the next.
    void update();

  private:
    GApplication* application_;
    std::function<Due()> due_;
    std::set<std::string> announced_;
    Timeout next_;
    std::optional<bool> bodiesAreMarkup_; // known from the first reminder on
};

} // namespace tavu
