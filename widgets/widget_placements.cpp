#include "widget_placements.h"

#include "file_io.h"
#include "json_object.h"
#include "widget_kinds.h"

#include <glib.h>

namespace tavu {
namespace {

constexpr std::size_t kLargestFile = 64 * std::size_t{1024};

std::optional<int> coordinate(const nlohmann::json& entry, const char* key) {
    const auto it = entry.find(key);
    if (it == entry.end() || !it->is_number_integer())
        return std::nullopt;
    const auto value = it->get<std::int64_t>();
    if (value < -100'000 || value > 100'000)
        return std::nullopt;
    return static_cast<int>(value);
}

} // namespace

std::vector<WidgetPlacement> firstStartPlacements() {
    std::vector<WidgetPlacement> placements;
    placements.reserve(TaVuWidgets::body.size());
    for (const auto& widget : TaVuWidgets::body)
        placements.push_back({std::string(widget.kind), std::nullopt});
    return placements;
}

std::string placementsText(const std::vector<WidgetPlacement>& placements) {
    nlohmann::json widgets = nlohmann::json::array();
    for (const auto& placement : placements) {
        nlohmann::json entry = {{"kind", placement.kind}};
        if (placement.position) {
            entry["x"] = placement.position->x;
            entry["y"] = placement.position->y;
        }
        widgets.push_back(std::move(entry));
    }
    return nlohmann::json{{"widgets", std::move(widgets)}}.dump(2) + "\n";
}

std::optional<std::vector<WidgetPlacement>> parsePlacements(std::string_view text) {
    const auto document = parseJsonObject(text);
    if (!document)
        return std::nullopt;
    const auto widgets = document->find("widgets");
    if (widgets == document->end() || !widgets->is_array())
        return std::nullopt;
    std::vector<WidgetPlacement> placements;
    for (const auto& entry : *widgets) {
        const auto kind = lookup::string(entry, "kind");
        if (!kind || !TaVuWidgets::find(*kind))
            continue;
        WidgetPlacement placement{*kind, std::nullopt};
        const bool hasX = entry.is_object() && entry.contains("x");
        const bool hasY = entry.is_object() && entry.contains("y");
        if (hasX || hasY) {
            const auto x = coordinate(entry, "x");
            const auto y = coordinate(entry, "y");
            if (!x || !y)
                continue;
            placement.position = WidgetPosition{*x, *y};
        }
        placements.push_back(std::move(placement));
    }
    return placements;
}

std::filesystem::path placementsFile() {
    return std::filesystem::path(g_get_user_state_dir()) / "tavu" / "widgets.json";
}

std::vector<WidgetPlacement> loadPlacements(const std::filesystem::path& file) {
    if (const auto text = readSmallFile(file, kLargestFile))
        if (auto placements = parsePlacements(*text))
            return std::move(*placements);
    std::error_code error;
    if (std::filesystem::exists(file, error))
        g_warning("the widget placements in %s are unreadable: starting afresh", file.c_str());
    return firstStartPlacements();
}

bool storePlacements(const std::filesystem::path& file,
                     const std::vector<WidgetPlacement>& placements) {
    return makeDirectories(file.parent_path(), 0700) &&
           writeFileAtomically(file, placementsText(placements), {.mode = 0600});
}

} // namespace tavu
