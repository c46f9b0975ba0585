#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavu {

// Where the user put a widget: its kind and, once it was placed by the user or the window
// manager, the top-left corner of its window on the screen.
struct WidgetPosition {
    int x = 0, y = 0;
    bool operator==(const WidgetPosition&) const = default;
};

struct WidgetPlacement {
    std::string kind;
    std::optional<WidgetPosition> position;
    bool operator==(const WidgetPlacement&) const = default;
};

// The placements of a first start: one widget of each kind, where the desktop puts them.
std::vector<WidgetPlacement> firstStartPlacements();

// The placements file's text: {"widgets":[{"kind":"TaVuCount","x":40,"y":60},...]}.
std::string placementsText(const std::vector<WidgetPlacement>& placements);

// The placements of a file's text; nullopt when it is not a placements file. Entries of a kind
// this version does not know, or with a position that is not two whole numbers, are skipped.
std::optional<std::vector<WidgetPlacement>> parsePlacements(std::string_view text);

// The widget program's placements file: $XDG_STATE_HOME/tavu/widgets.json.
std::filesystem::path placementsFile();

// The stored placements; the first start's when the file is missing or unreadable.
std::vector<WidgetPlacement> loadPlacements(const std::filesystem::path& file);

// Replaces the file atomically; false when it could not be written (the old one stays).
bool storePlacements(const std::filesystem::path& file,
                     const std::vector<WidgetPlacement>& placements);

} // namespace tavu
