#pragma once

#include "gobject_ptr.h"
#include "widget_kinds.h"

#include <memory>
#include <vector>

#include <gtk/gtk.h>

namespace tavu {

// Our stand-in for the desktop's widget system: shows each placed widget in a small window,
// asks the provider for its timeline, draws the entry that is due, asks again at the
// timeline's reload instant or when the app's reload signal arrives (never two requests at
// once for one widget), and opens the widget's links when clicked.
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

    struct PlacedWidget;
    const std::vector<std::shared_ptr<PlacedWidget>>& widgets() const { return widgets_; }

    // For tests and tools: the window of a widget, the entry it shows now, its last timeline,
    // and how many timelines it has received.
    static GtkWindow* window(const PlacedWidget& widget);
    static std::optional<ScheduleEntry> dueEntry(const PlacedWidget& widget);
    static int timelinesReceived(const PlacedWidget& widget);
    static void click(PlacedWidget& widget, double x, double y);

  private:
    std::vector<std::shared_ptr<PlacedWidget>> widgets_;
    GObjectPtr<GFileMonitor> monitor_;
};

// The entry of `timeline` that is due at `now`: the last one whose date has come, else the first.
std::optional<ScheduleEntry> dueEntry(const Timeline& timeline,
                                      std::chrono::system_clock::time_point now);

// The URL a click at (x, y) opens on a card: a link's, or else the widget's own.
std::string urlAt(const CardLayout& layout, std::string_view widgetUrl, double x, double y);

} // namespace tavu
