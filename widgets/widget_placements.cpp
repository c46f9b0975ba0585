/*
 * Keeps the desktop widgets' kinds, positions and reminder setting in a JSON file, and works out
 * where widgets go on the screen. loadPlacements and storePlacements handle the file, while
 * parsePlacements and placementsText convert between its text and StoredWidgets. Numbers read from
 * JSON pass through coordinate, which bounds them before they become int. freePlace finds a spot
 * for a widget without a position, and clampedToAreas brings a known position back into a work
 * area.
 */
#include "widget_placements.h"

#include "file_io.h"
#include "json_object.h"
#include "widget_kinds.h"

#include <algorithm>
#include <cstdint>

#include <glib.h>

namespace tavu {
namespace {

// Between a widget and the work area's edge, and between stacked widgets.
constexpr int kMargin = 16;

bool withinReach(std::int64_t value) {
    return value >= -kFarthestCoordinate && value <= kFarthestCoordinate;
}

// `number` when it is a whole number within ±kFarthestCoordinate. Compared in its own type: a
// JSON integer may be any 64-bit value, signed or not, and no negation or narrowing comes first.
std::optional<int> coordinate(const nlohmann::json& number) {
    // Unsigned values come first because is_number_integer is true for them as well. Read as a
    // signed 64-bit number, 18446744073709551615 would turn into -1 and pass the range check.
    if (number.is_number_unsigned()) {
        const auto value = number.get<std::uint64_t>();
        return value <= kFarthestCoordinate ? std::optional(static_cast<int>(value)) : std::nullopt;
    }
    // Also refuses a float with a whole value, such as 3.0.
    if (!number.is_number_integer())
        return std::nullopt;
    const auto value = number.get<std::int64_t>();
    return withinReach(value) ? std::optional(static_cast<int>(value)) : std::nullopt;
}

std::optional<int> coordinate(const nlohmann::json& entry, const char* key) {
    const auto it = entry.find(key);
    return it == entry.end() ? std::nullopt : coordinate(*it);
}

bool overlap(const ScreenArea& a, const ScreenArea& b) {
    // The comparisons are strict, so areas that only touch along an edge do not overlap.
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height &&
           b.y < a.y + a.height;
}

// How far `position` must move to bring the widget inside `area` (squared), and where to.
std::pair<long long, WidgetPosition> nearestInside(WidgetPosition position, int width, int height,
                                                   const ScreenArea& area) {
    const auto clamp = [](int value, int low, int high) {
        // A widget larger than the area has high below low, which std::clamp does not allow; it is
        // aligned to the left or top edge instead.
        return high < low ? low : std::clamp(value, low, high);
    };
    const WidgetPosition inside{clamp(position.x, area.x, area.x + area.width - width),
                                clamp(position.y, area.y, area.y + area.height - height)};
    // Widened before subtracting, since the squares below can exceed an int. In an area from 0 to
    // 1920, a widget 364 wide at x 1800 moves to 1556, so dx is -244 and adds 59536.
    const long long dx = static_cast<long long>(inside.x) - position.x;
    const long long dy = static_cast<long long>(inside.y) - position.y;
    return {dx * dx + dy * dy, inside};
}

} // namespace

std::vector<WidgetPlacement> firstStartPlacements() {
    std::vector<WidgetPlacement> placements;
    placements.reserve(TaVuWidgets::body.size());
    for (const auto& widget : TaVuWidgets::body)
        placements.push_back({std::string(widget.kind), std::nullopt});
    return placements;
}

std::string placementsText(const StoredWidgets& stored) {
    nlohmann::json widgets = nlohmann::json::array();
    for (const auto& placement : stored.widgets) {
        nlohmann::json entry = {{"kind", placement.kind}};
        // x and y are written together or not at all; parsePlacements drops an entry that has only
        // one of them.
        if (placement.position) {
            entry["x"] = placement.position->x;
            entry["y"] = placement.position->y;
        }
        widgets.push_back(std::move(entry));
    }
    nlohmann::json document{{"widgets", std::move(widgets)}};
    if (stored.reminderMinutes)
        document["reminderMinutes"] = *stored.reminderMinutes;
    return document.dump(2) + "\n";
}

std::optional<StoredWidgets> parsePlacements(std::string_view text) {
    const auto document = parseJsonObject(text);
    if (!document)
        return std::nullopt;
    const auto widgets = document->find("widgets");
    // An empty array is valid and gives no widgets, so a stored empty desktop is not replaced by
    // the first-start set.
    if (widgets == document->end() || !widgets->is_array())
        return std::nullopt;
    StoredWidgets stored;
    for (const auto& entry : *widgets) {
        const auto kind = lookup::string(entry, "kind");
        // An unknown kind costs only its own entry; the rest of the file still loads.
        if (!kind || !TaVuWidgets::find(*kind))
            continue;
        WidgetPlacement placement{*kind, std::nullopt};
        const bool hasX = entry.is_object() && entry.contains("x");
        const bool hasY = entry.is_object() && entry.contains("y");
        // With neither key the widget is kept without a position. With one missing or out of range
        // the whole entry is skipped, as half a position cannot be used.
        if (hasX || hasY) {
            const auto x = coordinate(entry, "x");
            const auto y = coordinate(entry, "y");
            if (!x || !y)
                continue;
            placement.position = WidgetPosition{*x, *y};
        }
        stored.widgets.push_back(std::move(placement));
    }
    const auto minutes = lookup::integer(*document, "reminderMinutes");
    // A number that is not among the offered choices is ignored and the reminder stays at its
    // default.
    if (minutes && std::ranges::find(kReminderChoices, *minutes) != std::end(kReminderChoices))
        stored.reminderMinutes = static_cast<int>(*minutes);
    return stored;
}

std::filesystem::path placementsFile() {
    return std::filesystem::path(g_get_user_state_dir()) / "tavu" / "widgets.json";
}

StoredWidgets loadPlacements(const std::filesystem::path& file) {
    if (const auto text = readSmallFile(file, kLargestPlacementsFile))
        if (auto stored = parsePlacements(*text))
            return std::move(*stored);
    // Reached when the file is missing, cannot be read or does not parse. Only an existing file
    // earns the warning, so a first start stays quiet; the error_code overload keeps the check
    // from throwing.
    std::error_code error;
    if (std::filesystem::exists(file, error))
        g_warning("the widget placements in %s are unreadable: starting afresh", file.c_str());
    return {firstStartPlacements()};
}

bool storePlacements(const std::filesystem::path& file, const StoredWidgets& stored) {
    // The directory has to exist before the write, and if creating it fails nothing is written.
    // The modes limit both to the owner.
    return makeDirectories(file.parent_path(), 0700) &&
           writeFileAtomically(file, placementsText(stored), {.mode = 0600});
}

std::optional<WidgetPosition> reportedPosition(std::int64_t x, std::int64_t y) {
    if (!withinReach(x) || !withinReach(y))
        return std::nullopt;
    return WidgetPosition{static_cast<int>(x), static_cast<int>(y)};
}

std::optional<std::vector<ScreenArea>> parseWorkAreas(std::string_view text) {
    // With exceptions turned off, malformed text gives a discarded value, which is not an array
    // and so fails the next test.
    const auto document = nlohmann::json::parse(text, nullptr, false);
    if (!document.is_array() || document.size() > kMostWorkAreas)
        return std::nullopt;
    std::vector<ScreenArea> areas;
    for (const auto& entry : document) {
        // One bad entry rejects the whole list, unlike parsePlacements, which skips it.
        if (!entry.is_array() || entry.size() != 4)
            return std::nullopt;
        const auto x = coordinate(entry[0]), y = coordinate(entry[1]), width = coordinate(entry[2]),
                   height = coordinate(entry[3]);
        if (!x || !y || !width || !height)
            return std::nullopt;
        const ScreenArea area{*x, *y, *width, *height};
        if (area.width <= 0 || area.height <= 0)
            return std::nullopt;
        areas.push_back(area);
    }
    return areas;
}

WidgetPosition freePlace(const ScreenArea& workArea, int width, int height,
                         const std::vector<ScreenArea>& taken) {
    const int top = workArea.y + kMargin;
    const int bottom = workArea.y + workArea.height - kMargin;
    // Tries columns from the right edge leftwards, one widget width and a margin apart. In a 1920
    // by 1080 area at the origin, a widget 364 wide is tried at x 1540, then at 1160.
    for (int x = workArea.x + workArea.width - kMargin - width; x >= workArea.x + kMargin;
         x -= width + kMargin) {
        ScreenArea candidate{x, top, width, height};
        // A move down may run into an area already passed over, so the list is scanned again until
        // nothing overlaps. It ends because each move increases y: below an area at y 16 that is
        // 170 high, the candidate goes to 16 + 170 + 16 = 202.
        for (bool moved = true; moved && candidate.y + height <= bottom;) {
            moved = false;
            for (const auto& area : taken)
                if (overlap(candidate, area)) {
                    candidate.y = area.y + area.height + kMargin;
                    moved = true;
                }
        }
        if (candidate.y + height <= bottom)
            return {candidate.x, candidate.y};
    }
    // No column has room, so the widget goes to the top right even if it covers another; max keeps
    // a very wide one from starting left of the work area.
    return {std::max(workArea.x, workArea.x + workArea.width - kMargin - width), top};
}

WidgetPosition clampedToAreas(WidgetPosition position, int width, int height,
                              const std::vector<ScreenArea>& workAreas) {
    std::optional<std::pair<long long, WidgetPosition>> best;
    for (const auto& area : workAreas) {
        const auto candidate = nearestInside(position, width, height, area);
        // The strict comparison lets the earlier area win a tie. Without work areas the position
        // is returned unchanged.
        if (!best || candidate.first < best->first)
            best = candidate;
    }
    return best ? best->second : position;
}

} // namespace tavu
