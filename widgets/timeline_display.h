#pragma once

#include "schedule_provider.h"
#include "widget_card.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace tavu {

// What a widget host decides from a timeline, without a display.

// The entry of `timeline` that is due at `now`: the last one whose date has come, else the
// first; nullopt for an empty timeline.
std::optional<ScheduleEntry> dueEntry(const Timeline& timeline,
                                      std::chrono::system_clock::time_point now);

// When the host must wake next: at the first entry dated after `now` (to show it), or at the
// timeline's reload instant (to ask again), whichever comes first. Never before `now`.
std::chrono::system_clock::time_point nextWake(const Timeline& timeline,
                                               std::chrono::system_clock::time_point now);

// How long a host sleeps before it checks the clock for a wake-up due at `due`: until a little
// after it, so that it is due then, but never more than a minute, so that a suspend or a change
// of the wall clock delays it by a minute at most.
std::chrono::milliseconds wakeDelay(std::chrono::system_clock::time_point due,
                                    std::chrono::system_clock::time_point now);

// Whether a wake-up at `now` asks for a new timeline rather than only showing the next entry.
bool reloadIsDue(const Timeline& timeline, std::chrono::system_clock::time_point now);

// The URL a click at (x, y) opens on a card: a link's, or else the widget's own.
std::string urlAt(const CardLayout& layout, std::string_view widgetUrl, double x, double y);

} // namespace tavu
