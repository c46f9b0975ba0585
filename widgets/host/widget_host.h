#pragma once

#include "gobject_ptr.h"
#include "main_loop.h"
#include "signal_connections.h"
#include "widget_center.h"
#include "widget_kinds.h"
#include "widget_placements.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include <gtk/gtk.h>

namespace tavu {

// Our stand-in for the desktop's widget system: shows each placed widget in a small window on
// the desktop's layer, asks the provider for its timeline, draws the entry that is due, asks
// again at the timeline's reload instant or when the app's reload signal arrives (never two
// requests at once for one widget), and opens the widget's links when clicked. The user drags
// widgets anywhere, removes them and adds more from the gallery; where they are is kept in the
// placements file. The application ends with the last window.
class WidgetHost {
  public:
    struct Options {
        // The widgets to show for this run, leaving the stored placements alone; empty: the
        // stored placements (the first start's when there are none).
        std::vector<const WidgetConfiguration*> widgets;
        bool redacted = false; // hide private content
        bool gallery = false;  // open the gallery too
    };

    WidgetHost(GtkApplication* application, const Options& options);
    ~WidgetHost();
    WidgetHost(const WidgetHost&) = delete;
    WidgetHost& operator=(const WidgetHost&) = delete;

    // Asks every widget for a new timeline.
    void reloadAllTimelines();
    // Places a new widget of `configuration`.
    void add(const WidgetConfiguration& configuration);
    // Opens the gallery, or brings it forward.
    void showGallery();
    // Brings the widgets forward; with none placed, opens the gallery.
    void present();
    // Closes every window and keeps the placements as they are.
    void quit();

    class PlacedWidget;
    const std::vector<std::shared_ptr<PlacedWidget>>& widgets() const { return widgets_; }
    std::vector<WidgetPlacement> placements() const;
    GtkWindow* gallery() const { return gallery_; }

    // For tests and tools: the window of a widget, the entry it shows now, the card it draws,
    // and how many timelines it has received.
    static GtkWindow* window(const PlacedWidget& widget);
    static std::optional<ScheduleEntry> dueEntry(const PlacedWidget& widget);
    static CardLayout shownLayout(const PlacedWidget& widget);
    static int timelinesReceived(const PlacedWidget& widget);
    static void click(PlacedWidget& widget, double x, double y);

  private:
    void place(const WidgetConfiguration& configuration, std::optional<WidgetPosition> position);
    void remove(const PlacedWidget* widget);
    void storeSoon();
    void storeNow();

    GtkApplication* application_;
    const bool redactedForRun_; // --redacted: whatever the setting says
    bool redacted_;             // names hidden now
    const bool persistent_;     // the placements are the stored ones
    const std::filesystem::path placementsFile_;
    bool quitting_ = false;
    bool storeWanted_ = false; // a change waits for store_
    std::vector<std::shared_ptr<PlacedWidget>> widgets_;
    GtkWindow* gallery_ = nullptr; // owned by GTK; null once destroyed
    std::unique_ptr<WidgetCenter::Observer> observer_;
    Timeout store_;
    SignalConnections connections_;
};

} // namespace tavu
