#pragma once

#include "desktop_layer.h"
#include "desktop_style.h"
#include "gobject_ptr.h"
#include "main_loop.h"
#include "placed_widget.h"
#include "reminder_notifications.h"
#include "signal_connections.h"
#include "timeline_subscription.h"
#include "widget_center.h"
#include "widget_kinds.h"
#include "widget_placements.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include <gtk/gtk.h>

namespace tavu {

// Our stand-in for the desktop's widget system: shows each placed widget (at most
// kMostWidgets) in a small window on the desktop's layer, asks the provider for the day's
// timeline once for all of them, draws the entry that is due on each card, asks again at the
// timeline's reload instant or when the app's reload signal arrives (never two requests at
// once), reminds of each session a few minutes before it starts, and opens the widgets' links
// when clicked. The user drags widgets anywhere, removes them (with a moment to undo) and adds
// more from the gallery; where they are is kept in the placements file, the reminders' lead
// and the hiding of names in the settings (Settings), whose changes it follows. The application
// ends with the last window.
class WidgetHost {
  public:
    struct Options {
        // The widgets to show for this run, leaving the stored placements alone; empty: the
        // stored placements (the first start's when there are none).
        std::vector<const WidgetConfiguration*> widgets;
        bool redacted = false; // hide private content
        bool gallery = false;  // open the gallery too
    };

    // How long a removed widget offers 撤销 (shortened by tests).
    static inline std::chrono::milliseconds undoTime{10'000};

    WidgetHost(GtkApplication* application, const Options& options);
    ~WidgetHost();
    WidgetHost(const WidgetHost&) = delete;
    WidgetHost& operator=(const WidgetHost&) = delete;

    // Asks for a new timeline for every widget.
    void reloadAllTimelines();
    // Places a new widget of `configuration`; false when kMostWidgets are already there.
    bool add(const WidgetConfiguration& configuration);
    // Opens the gallery, or brings it forward.
    void showGallery();
    // Brings the widgets forward; with none placed, opens the gallery.
    void present();
    // Closes every window and keeps the placements as they are.
    void quit();

    // How long before a session its reminder comes (0: none): a setting, followed when it
    // changes.
    int reminderMinutes() const;
    void setReminderMinutes(int minutes);

    const std::vector<std::shared_ptr<PlacedWidget>>& widgets() const { return widgets_; }
    std::vector<WidgetPlacement> placements() const;
    GtkWindow* gallery() const { return gallery_; }
    bool full() const { return widgets_.size() >= kMostWidgets; }
    const TimelineSubscription& subscription() const { return subscription_; }
    // The entry of the timeline that is due now, if a timeline has come.
    std::optional<ScheduleEntry> dueEntry() const;
    bool dark() const { return style_->dark(); }

    // For the widgets: whether names are hidden now (read at each drawing), the desktop's
    // layer, the card of `configuration` as it is drawn now, a title unique among the host's
    // windows (`own` aside), and that a widget's place or presence changed (stored soon).
    const bool& redacted() const { return redacted_; }
    DesktopLayer& layer() const { return *layer_; }
    CardLayout layoutOf(const WidgetConfiguration& configuration) const;
    std::string uniqueTitle(const WidgetConfiguration& configuration, GtkWindow* own) const;
    void placementsChanged();

  private:
    // The stored widgets (or those of `options`), and the gallery when there are none.
    void placeFirstWidgets(const Options& options);
    void place(const WidgetConfiguration& configuration, std::optional<WidgetPosition> position);
    void closed(const PlacedWidget* widget);
    void storeSoon();
    void storeNow();
    void refreshAll();
    void sendRequest();
    void receive(Timeline timeline);
    void scheduleWake();
    void keepOnScreen();
    void followStyle();
    void followSettings();
    void showStyle() const;
    void addApplicationActions();

    GtkApplication* application_;
    GObjectPtr<GSettings> settings_; // hide-names and reminder-minutes, followed
    const bool redactedForRun_;      // --redacted: whatever the setting says
    bool redacted_;                  // names hidden now
    const bool persistent_;          // the placements are the stored ones
    const std::filesystem::path placementsFile_;
    std::vector<WidgetPlacement> unshown_; // entries beyond kMostWidgets, kept in the file
    bool quitting_ = false;
    bool waitingForLayer_ = false; // the application held until the desktop keeps windows
    bool storeWanted_ = false;     // a change waits for store_
    std::vector<std::shared_ptr<PlacedWidget>> widgets_;
    GtkWindow* gallery_ = nullptr; // owned by GTK; null once destroyed
    TimelineSubscription subscription_;
    ReminderNotifications reminders_;
    std::unique_ptr<WidgetCenter::Observer> observer_;
    std::unique_ptr<DesktopStyle> style_;
    std::unique_ptr<DesktopLayer> layer_; // chosen once, for the desktop it runs on
    Timeout store_;
    Timeout wake_;
    OwnedTasks tasks_; // answers of the provider, dropped once the host is gone
    SignalConnections connections_;
};

} // namespace tavu
