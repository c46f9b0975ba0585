#pragma once

#include "schedule_entry.h"

#include <chrono>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace tavu {

struct Rgba {
    double red, green, blue, alpha = 1;
    bool operator==(const Rgba&) const = default;
};

struct Rect {
    double x = 0, y = 0, width = 0, height = 0;
    bool contains(double px, double py) const {
        return px >= x && px < x + width && py >= y && py < y + height;
    }
    bool operator==(const Rect&) const = default;
};

struct CardFont {
    double size; // pixels
    int weight;  // 400 regular, 600 semibold, 700 bold
    bool operator==(const CardFont&) const = default;
};

struct CardText {
    std::string text;
    CardFont font;
    Rgba color;
    Rect frame;            // where the text is drawn; it is truncated with "…" to this width
    bool centered = false; // centred in the frame instead of leading
    double scale = 1;      // the headline may shrink down to 0.75
    bool privacySensitive = false;
    bool operator==(const CardText&) const = default;
};

struct CardFill {
    Rect frame;
    Rgba color;
    double radius;
    bool operator==(const CardFill&) const = default;
};

struct CardLink {
    Rect frame;
    std::string url;
    bool privacySensitive = false; // belongs to a session row
    bool operator==(const CardLink&) const = default;
};

// Everything needed to draw one card: a pure value, computed without any display.
struct CardLayout {
    double width = 0, height = 0;
    std::vector<Rgba> gradient; // top-leading to bottom-trailing, evenly spaced
    std::vector<CardFill> fills;
    std::vector<CardText> texts;
    std::vector<CardLink> links; // tap targets inside the card; the widget URL is elsewhere
    bool operator==(const CardLayout&) const = default;
};

// The card sizes of the two layouts, in logical pixels. The medium card is as tall as its
// fullest content (three sessions and the overflow line) needs with the card's typeface.
inline constexpr double kSmallCardSize = 170;
inline constexpr double kMediumCardWidth = 364;
double mediumCardHeight();
// The size of the small or the medium card (width, height).
inline std::pair<double, double> cardSize(bool small) {
    return small ? std::pair(kSmallCardSize, kSmallCardSize)
                 : std::pair(kMediumCardWidth, mediumCardHeight());
}

// The card of `entry` at `now`: date line, headline, (larger layout) the session block,
// buttons and footer, over the gradient, inset 12 pixels on every side.
struct WidgetCard {
    ScheduleEntry entry;
    bool small;

    CardLayout layout(std::chrono::system_clock::time_point now) const;
};

// `layout` in the dark style: a dark gradient and light texts of the same roles; the buttons
// stay as they are.
CardLayout darkLayout(CardLayout layout);

// `layout` with private content hidden: its privacy-sensitive links go; its privacy-sensitive
// texts stay, for the drawing to blank them.
CardLayout redactedLayout(CardLayout layout);

// The footer of an offline card: "离线 · 14:32 同步" with the time the cached snapshot was
// stored ("离线 · 12月15日 14:32 同步" on another day than `now`'s), "离线 · 最近同步" unknown.
std::string offlineFooter(std::optional<std::chrono::system_clock::time_point> synced,
                          std::chrono::system_clock::time_point now);

// The day of `time` in the long date form of the user's locale (e.g. "2026年12月15日").
std::string longDateText(std::chrono::system_clock::time_point time);

// How many sessions the larger card lists.
inline constexpr std::size_t kListedSessions = 3;

// Whether `session` has ended by `entryDate` ("endEpoch" a positive number of milliseconds at or
// before it).
bool hasEnded(const ScheduledSession& session, std::chrono::system_clock::time_point entryDate);

// Which of `rows` the larger card lists at `entryDate`, as indices in their order: the first
// sessions not yet ended (the one under way, then the next), and while there is room the
// sessions that ended last.
std::vector<std::size_t> listedRows(std::span<const ScheduledSession> rows,
                                    std::chrono::system_clock::time_point entryDate);

// The tag a listed row carries at `entryDate`: "进行中" for a session begun ("startEpoch" at or
// before it) and not ended, "下一位" for the first of `rows` not yet begun; "" otherwise (and
// for any session without a positive "startEpoch").
std::string rowTag(std::span<const ScheduledSession> rows, std::size_t index,
                   std::chrono::system_clock::time_point entryDate);

// "tavu://record/" and the session's "id", when it is a text forming a valid URL.
std::optional<std::string> recordUrl(const ScheduledSession& session);

// The record link of a session, shown when it has ended by `entryDate` and has a text id.
std::optional<std::string> recordLink(const ScheduledSession& session,
                                      std::chrono::system_clock::time_point entryDate);

} // namespace tavu
