#pragma once

#include "gobject_ptr.h"
#include "signal_connections.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <gio/gio.h>

namespace tavu {

// Asks the widgets to rebuild their timelines. The signal is a marker file in the shared
// container, replaced at every request and watched by the widget host; it costs nothing when
// no widget host runs and needs no session bus.
struct WidgetCenter {
    static void reloadAllTimelines();
    // The marker file, inside the shared container.
    static std::optional<std::filesystem::path> reloadMarker();

    // Watches for the signal while it lives; `reload` runs on the main loop at each one.
    class Observer {
      public:
        explicit Observer(std::function<void()> reload);
        ~Observer();
        Observer(const Observer&) = delete;
        Observer& operator=(const Observer&) = delete;
        // False when the container cannot be watched (then the widgets reload only on their
        // own schedule; the reason is logged).
        bool watching() const { return monitor_ != nullptr; }

      private:
        std::function<void()> reload_;
        std::string markerName_; // the marker's file name, found once
        GObjectPtr<GFileMonitor> monitor_;
        SignalConnections connections_;
    };
    // The observer of the signal for the receiving side (the widget host).
    static std::unique_ptr<Observer> observe(std::function<void()> reload);
};

} // namespace tavu
