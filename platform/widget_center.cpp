#include "widget_center.h"

#include "file_io.h"
#include "widget_data.h"

#include <chrono>
#include <string>

namespace tavu {

std::optional<std::filesystem::path> WidgetCenter::reloadMarker() {
    const auto container = WidgetData::container();
    if (!container)
        return std::nullopt;
    return *container / ".reload-timelines";
}

void WidgetCenter::reloadAllTimelines() {
    if (const auto marker = reloadMarker()) {
        const auto now = std::chrono::system_clock::now().time_since_epoch();
        const auto stamp =
            std::to_string(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
        writeFileAtomically(*marker, stamp, {.mode = 0600, .durable = false});
    }
}

} // namespace tavu
