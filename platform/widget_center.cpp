/*
 * Carries a reload request from one program to another through a marker file in the shared
 * container. reloadAllTimelines() writes the file anew, and an Observer watches the directory
 * around it and calls its reload function when an event names the marker. Only the event and the
 * name count; the stamp inside is not read here. Without a container the request does nothing and
 * the observer does not watch.
 */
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

WidgetCenter::Observer::Observer(std::function<void()> reload) : reload_(std::move(reload)) {
    const auto marker = reloadMarker();
    if (!marker) {
        g_warning("the widgets cannot hear the app: the shared container is missing");
        return;
    }
    markerName_ = marker->filename().string();
    // The directory is watched and not the file, because the marker may not exist yet and is
    // replaced at each request.
    const GObjectPtr<GFile> directory(g_file_new_for_path(marker->parent_path().c_str()));
    GErrorSlot error;
    monitor_.reset(g_file_monitor_directory(directory.get(), G_FILE_MONITOR_WATCH_MOVES, nullptr,
                                            error.out()));
    if (!monitor_) {
        g_warning("the widgets cannot hear the app: cannot watch %s: %s",
                  marker->parent_path().c_str(), error.message());
        return;
    }
    constexpr auto onChange =
        +[](GFileMonitor*, GFile* file, GFile* other, GFileMonitorEvent event, Observer* self) {
            // With moves watched, a rename reports the old name in file and the new one in other,
            // so both are compared.
            const auto isMarker = [self](GFile* candidate) {
                if (!candidate)
                    return false;
                const GCharPtr name(g_file_get_basename(candidate));
                return self->markerName_ == name.get();
            };
            // A marker created in place raises CREATED and then CHANGES_DONE_HINT, so one request
            // can call reload_ twice. It is called without a check and must not be empty.
            const bool relevant = event == G_FILE_MONITOR_EVENT_CREATED ||
                                  event == G_FILE_MONITOR_EVENT_CHANGES_DONE_HINT ||
                                  event == G_FILE_MONITOR_EVENT_RENAMED ||
                                  event == G_FILE_MONITOR_EVENT_MOVED_IN;
            if (relevant && (isMarker(file) || isMarker(other)))
                self->reload_();
        };
    connections_.connect(monitor_.get(), "changed", onChange, this);
}

WidgetCenter::Observer::~Observer() {
    // Disconnected before the monitor is cancelled and the members go, so that no event reaches a
    // half-destroyed observer.
    connections_.disconnectAll();
    if (monitor_)
        g_file_monitor_cancel(monitor_.get());
}

std::unique_ptr<WidgetCenter::Observer> WidgetCenter::observe(std::function<void()> reload) {
    return std::make_unique<Observer>(std::move(reload));
}

} // namespace tavu
