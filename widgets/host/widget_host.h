#pragma once

#include "gobject_ptr.h"
#include "signal_connections.h"
#include "widget_kinds.h"

#include <memory>
#include <vector>

#include <gtk/gtk.h>

namespace tavu {

// Our stand-in for the desktop's widget system: shows each placed widget in a small window,
// asks the provider for its timeline, draws the entry that is due, asks again at the
// timeline's reload instant or when the app's reload signal arrives (never two requests at
// once for one widget), and opens the widget's links when clicked. A widget whose window is
// closed is removed; the application ends with its last window.
class WidgetHost {
  public:
    struct Options {
        std::vector<const WidgetConfiguration*> widgets; // empty: one of each kind
        bool redacted = false;                           // hide private content
    };

    WidgetHost(GtkApplication* application, Options options);
    ~WidgetHost();
    WidgetHost(const WidgetHost&) = delete;
    WidgetHost& operator=(const WidgetHost&) = delete;

    // Asks every widget for a new timeline.
    void reloadAllTimelines();

    class PlacedWidget;
    const std::vector<std::shared_ptr<PlacedWidget>>& widgets() const { return widgets_; }

    // For tests and tools: the window of a widget, the entry it shows now, its last timeline,
    // and how many timelines it has received.
    static GtkWindow* window(const PlacedWidget& widget);
    static std::optional<ScheduleEntry> dueEntry(const PlacedWidget& widget);
    static int timelinesReceived(const PlacedWidget& widget);
    static void click(PlacedWidget& widget, double x, double y);

  private:
    void remove(const PlacedWidget* widget);

    std::vector<std::shared_ptr<PlacedWidget>> widgets_;
    GObjectPtr<GFileMonitor> monitor_;
    SignalConnections connections_;
};

} // namespace tavu
