#pragma once

#include <filesystem>
#include <optional>

namespace tavu {

// Asks the widgets to rebuild their timelines. The signal is a marker file in the shared
// container, replaced at every request and watched by the widget host; it costs nothing when
// no widget host runs and needs no session bus.
struct WidgetCenter {
    static void reloadAllTimelines();
    // The marker file, inside the shared container.
    static std::optional<std::filesystem::path> reloadMarker();
};

} // namespace tavu
