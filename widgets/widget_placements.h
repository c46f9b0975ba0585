#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavu {

// Where the user put a widget: its kind and, once it was placed by the user or the window
// manager, the top-left corner of its window on the screen (in the display's pixels).
struct WidgetPosition {
    int x = 0, y = 0;
    bool operator==(const WidgetPosition&) const = default;
};

struct WidgetPlacement {
    std::string kind;
    std::optional<WidgetPosition> position;
    bool operator==(const WidgetPlacement&) const = default;
};

// What the placements file keeps: the widgets. Earlier versions kept there too how long before
// a session its reminder comes (0: no reminders), now a setting: read once into it.
struct StoredWidgets {
    static constexpr int defaultReminderMinutes = 10;
    std::vector<WidgetPlacement> widgets;
    std::optional<int> reminderMinutes =
        std::nullopt; // a lead of the menu's, when the file has one
    bool operator==(const StoredWidgets&) const = default;
};

// The reminder leads offered in the menu; a stored lead that is none of them means the default.
inline constexpr int kReminderChoices[] = {0, 5, 10, 15};

// At most this many widgets are shown; further entries of the file stay in it, unshown.
inline constexpr std::size_t kMostWidgets = 12;
// A coordinate beyond this, either way, is no place on any screen: the entry is refused.
inline constexpr int kFarthestCoordinate = 32'000;
// The largest placements file read.
inline constexpr std::size_t kLargestPlacementsFile = std::size_t{1} << 20;

// The placements of a first start: one widget of each kind, where the host puts them.
std::vector<WidgetPlacement> firstStartPlacements();

// The file's text: {"widgets":[{"kind":"TaVuCount","x":40,"y":60},...]} (and "reminderMinutes"
// when there is one).
std::string placementsText(const StoredWidgets& stored);

// What a file's text keeps; nullopt when it is not a placements file. Entries of a kind this
// version does not know, or with a position that is not two whole numbers within
// ±kFarthestCoordinate, are skipped.
std::optional<StoredWidgets> parsePlacements(std::string_view text);

// The widget program's placements file: $XDG_STATE_HOME/tavu/widgets.json.
std::filesystem::path placementsFile();

// What the file keeps; the first start's placements when it is missing or unreadable.
StoredWidgets loadPlacements(const std::filesystem::path& file);

// Replaces the file atomically; false when it could not be written (the old one stays).
bool storePlacements(const std::filesystem::path& file, const StoredWidgets& stored);

// A rectangle on the screen, in the display's pixels.
struct ScreenArea {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const ScreenArea&) const = default;
};

// At most this many work areas (monitors) are taken from a desktop's report.
inline constexpr std::size_t kMostWorkAreas = 16;

// The work areas a desktop reports as JSON: [[x, y, width, height], ...], whole numbers within
// ±kFarthestCoordinate, sizes above zero; nullopt when the text is anything else or lists more
// than kMostWorkAreas.
std::optional<std::vector<ScreenArea>> parseWorkAreas(std::string_view text);

// A widget's position as a desktop reports it (any 32-bit or 64-bit integers): the position when
// both lie within ±kFarthestCoordinate, nullopt otherwise.
std::optional<WidgetPosition> reportedPosition(std::int64_t x, std::int64_t y);

// Where a widget of `width` × `height` goes when it has no place yet: in the first column from
// the right edge of `workArea` (a margin inside it), at the top, below the `taken` areas that
// would overlap it; a column to the left when the column is full; the top-right corner when
// every column is.
WidgetPosition freePlace(const ScreenArea& workArea, int width, int height,
                         const std::vector<ScreenArea>& taken);

// `position` moved the least so that a widget of `width` × `height` lies wholly inside one of
// the `workAreas` (the one nearest to it); unchanged without any area.
WidgetPosition clampedToAreas(WidgetPosition position, int width, int height,
                              const std::vector<ScreenArea>& workAreas);

} // namespace tavu
