#include "widget_host.h"

#include "autostart.h"
#include "card_window.h"
#include "desktop_layer.h"
#include "desktop_style.h"
#include "external_links.h"
#include "package_paths.h"
#include "timeline_display.h"
#include "widget_center.h"
#include "widget_gallery.h"
#include "widget_settings.h"

#include <functional>

namespace tavu {

using Clock = std::chrono::system_clock;

namespace {

// How long after the last move the placements are written: a drag reports many positions.
constexpr auto kStoreDelay = std::chrono::milliseconds(400);

// Until the first answer: the cached schedule (hidden as any entry when redacted).
std::optional<ScheduleEntry> cachedEntry() {
    std::optional<ScheduleEntry> cached;
    ScheduleProvider().getSnapshot([&cached](ScheduleEntry entry) { cached = std::move(entry); });
    return cached;
}

} // namespace

// One widget on the desktop: its card window, its place and its menu's actions. The card is
// drawn from the host's timeline.
class WidgetHost::PlacedWidget {
  public:
    PlacedWidget(WidgetHost& host, const WidgetConfiguration& configuration,
                 std::optional<WidgetPosition> position)
        : host_(host), configuration_(configuration), position_(position) {}
    PlacedWidget(const PlacedWidget&) = delete;
    PlacedWidget& operator=(const PlacedWidget&) = delete;

    // Shows the widget's window; `closed` runs when the window is destroyed by anyone else.
    void show(GtkApplication* application, std::function<void()> closed) {
        card_.emplace(application, configuration_, host_.redacted_,
                      CardWindow::Events{.layout = [this] { return layoutNow(); },
                                         .open = [](const std::string& url) { openAppUrl(url); },
                                         // Another widget's menu, or the user, may have
                                         // changed whether the widgets start at login.
                                         .menuOpening = [this] { showStates(); },
                                         .undo = [this] { undoRemoval(); },
                                         .destroyed =
                                             [this, closed = std::move(closed)] {
                                                 undo_.cancel();
                                                 closed();
                                             }});
        addActions();
        card_->refresh();
        GtkWindow* shown = card_->window();
        // Its name for the desktop's helper, which tells the windows apart by their titles.
        gtk_window_set_title(shown, host_.uniqueTitle(configuration_, shown).c_str());
        DesktopLayer::keep(
            shown, [this] { return position_ = placeOnScreen(position_); },
            [this](WidgetPosition moved) { this->moved(moved); });
        gtk_window_present(shown);
    }

    GtkWindow* window() const { return card_ ? card_->window() : nullptr; }
    WidgetHost& host() const { return host_; }
    const WidgetConfiguration& configuration() const { return configuration_; }
    std::optional<WidgetPosition> position() const { return position_; }
    bool removalPending() const { return removalPending_; }
    void click(double x, double y) const {
        if (card_)
            card_->click(x, y);
    }
    void refresh() {
        if (card_)
            card_->refresh();
    }
    CardLayout layoutNow() const { return host_.layoutOf(configuration_); }

    // The area the window takes on the screen, once placed.
    std::optional<ScreenArea> area() const {
        GtkWindow* shown = window();
        if (!shown || !position_ || removalPending_)
            return std::nullopt;
        const auto [width, height] = pixelSize();
        return ScreenArea{position_->x, position_->y, width, height};
    }

    // Brings the widget back onto the visible work areas (the monitors may have changed).
    void keepOnScreen() {
        GtkWindow* shown = window();
        if (!shown || !position_)
            return;
        const auto [width, height] = pixelSize();
        const WidgetPosition inside =
            clampedToAreas(*position_, width, height, DesktopLayer::workAreas(shown));
        if (inside != *position_)
            DesktopLayer::move(shown, inside); // reported back as a move
    }

    // Removed from the desktop at once; 撤销 brings it back within WidgetHost::undoTime.
    void removeWithUndo() {
        if (!card_ || removalPending_)
            return;
        removalPending_ = true;
        placeBeforeRemoval_ = position_; // the window manager may move the smaller bar
        host_.placementsChanged();
        card_->showRemoved();
        undo_.start(undoTime, [this] {
            if (GtkWindow* shown = window())
                gtk_window_destroy(shown); // for good
        });
    }
    void undoRemoval() {
        if (!card_ || !removalPending_)
            return;
        undo_.cancel();
        removalPending_ = false;
        card_->showCard();
        if (placeBeforeRemoval_ && placeBeforeRemoval_ != position_)
            DesktopLayer::move(card_->window(), *placeBeforeRemoval_);
        host_.placementsChanged();
    }

    // The menu's actions; `self` is the widget whose window the action belongs to.
    static void refreshAction(GSimpleAction*, GVariant*, gpointer self) {
        static_cast<PlacedWidget*>(self)->host_.reloadAllTimelines();
    }
    static void openAppAction(GSimpleAction*, GVariant*, gpointer) { openApp(); }
    static void addAction(GSimpleAction*, GVariant*, gpointer self) {
        static_cast<PlacedWidget*>(self)->host_.showGallery();
    }
    static void removeAction(GSimpleAction*, GVariant*, gpointer self) {
        // After the menu has closed: the card changes under it.
        auto* widget = static_cast<PlacedWidget*>(self);
        widget->tasks_.post([widget] { widget->removeWithUndo(); });
    }
    static void autostartAction(GSimpleAction* action, GVariant* value, gpointer) {
        const auto program = packageProgram("tavu-widgets");
        if (program && Autostart::setEnabled(g_variant_get_boolean(value), *program))
            g_simple_action_set_state(action, value);
        else
            g_warning("cannot change the widgets' start at login");
    }
    static void reminderAction(GSimpleAction* action, GVariant* value, gpointer self) {
        static_cast<PlacedWidget*>(self)->host_.setReminderMinutes(g_variant_get_int32(value));
        g_simple_action_set_state(action, value);
    }
    static void quitAction(GSimpleAction*, GVariant*, gpointer self) {
        static_cast<PlacedWidget*>(self)->host_.quit();
    }

  private:
    std::pair<int, int> pixelSize() const {
        const auto [width, height] = cardSize(configuration_.small);
        const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window()));
        return {static_cast<int>(width) * scale, static_cast<int>(height) * scale};
    }

    // Where the window goes: its stored place brought onto the visible work areas, or without
    // one the first free place at the top right of the first work area.
    std::optional<WidgetPosition> placeOnScreen(std::optional<WidgetPosition> stored) const {
        const auto areas = DesktopLayer::workAreas(window());
        if (areas.empty())
            return stored; // the display places windows itself
        const auto [width, height] = pixelSize();
        if (stored)
            return clampedToAreas(*stored, width, height, areas);
        std::vector<ScreenArea> taken;
        for (const auto& widget : host_.widgets_)
            if (widget.get() != this)
                if (const auto occupied = widget->area())
                    taken.push_back(*occupied);
        return freePlace(areas.front(), width, height, taken);
    }

    void moved(WidgetPosition position) {
        if (position_ == position)
            return;
        position_ = position;
        host_.storeSoon();
    }

    void addActions() {
        static const GActionEntry entries[] = {
            {"refresh", refreshAction, nullptr, nullptr, nullptr, {}},
            {"open-app", openAppAction, nullptr, nullptr, nullptr, {}},
            {"add", addAction, nullptr, nullptr, nullptr, {}},
            {"remove", removeAction, nullptr, nullptr, nullptr, {}},
            {"autostart", nullptr, nullptr, "false", autostartAction, {}},
            {"reminder", reminderAction, "i", "10", reminderAction, {}},
            {"quit", quitAction, nullptr, nullptr, nullptr, {}},
        };
        // The actions belong to the window (its menu is the only way to them): they go with it.
        const GObjectPtr<GSimpleActionGroup> actions(g_simple_action_group_new());
        g_action_map_add_action_entries(G_ACTION_MAP(actions.get()), entries, G_N_ELEMENTS(entries),
                                        this);
        gtk_widget_insert_action_group(GTK_WIDGET(card_->window()), "widget",
                                       G_ACTION_GROUP(actions.get()));
        autostart_ =
            G_SIMPLE_ACTION(g_action_map_lookup_action(G_ACTION_MAP(actions.get()), "autostart"));
        reminder_ =
            G_SIMPLE_ACTION(g_action_map_lookup_action(G_ACTION_MAP(actions.get()), "reminder"));
        showStates();
    }

    void showStates() {
        if (!window())
            return;
        g_simple_action_set_state(autostart_, g_variant_new_boolean(Autostart::enabled()));
        g_simple_action_set_state(reminder_, g_variant_new_int32(host_.reminderMinutes()));
    }

    WidgetHost& host_;
    const WidgetConfiguration& configuration_;
    std::optional<WidgetPosition> position_;
    bool removalPending_ = false;
    std::optional<WidgetPosition> placeBeforeRemoval_;
    std::optional<CardWindow> card_;
    GSimpleAction* autostart_ = nullptr; // the window's
    GSimpleAction* reminder_ = nullptr;  // the window's
    Timeout undo_;
    OwnedTasks tasks_; // dropped if the widget goes first
};

WidgetHost::WidgetHost(GtkApplication* application, const Options& options)
    : application_(application), redactedForRun_(options.redacted),
      redacted_(redactedForRun_ || WidgetSettings::hideNames()),
      persistent_(options.widgets.empty()), placementsFile_(placementsFile()),
      subscription_(cachedEntry()),
      announced_(loadAnnounced(remindersFile(), localDateText(Clock::now()))) {
    followStyle();
    addApplicationActions();
    agent_ = std::make_unique<DesktopAgent>(G_APPLICATION(application), [this] { keepOnScreen(); });
    const StoredWidgets stored = loadPlacements(placementsFile_);
    reminderMinutes_ = stored.reminderMinutes;
    if (persistent_) {
        for (const auto& placement : stored.widgets) {
            if (widgets_.size() < kMostWidgets)
                place(*TaVuWidgets::find(placement.kind), placement.position);
            else
                unshown_.push_back(placement);
        }
        if (!unshown_.empty())
            g_message("%zu widgets are placed; the first %zu are shown", stored.widgets.size(),
                      kMostWidgets);
    } else {
        for (const WidgetConfiguration* configuration : options.widgets)
            if (widgets_.size() < kMostWidgets)
                place(*configuration, std::nullopt);
    }

    // The app's reload signal, which also follows a change of the widgets' settings.
    observer_ = WidgetCenter::observe([this] {
        const bool redacted = redactedForRun_ || WidgetSettings::hideNames();
        if (std::exchange(redacted_, redacted) != redacted)
            refreshAll();
        reloadAllTimelines();
    });
    // Monitors plugged, unplugged or resized: every widget stays where it can be seen.
    connections_.connect(
        gdk_display_get_monitors(gdk_display_get_default()), "items-changed",
        +[](GListModel*, guint, guint, guint, WidgetHost* self) {
            // After GDK has taken in the new geometry.
            self->tasks_.post([self] { self->keepOnScreen(); });
        },
        this);
    reloadAllTimelines();
    if (options.gallery || widgets_.empty())
        showGallery();
}

WidgetHost::~WidgetHost() {
    // A change not yet written (the last widget closed just before the program ends) is kept.
    if (storeWanted_)
        storeNow();
    quitting_ = true;
    connections_.disconnectAll();
    observer_.reset();
    agent_.reset();
    g_action_map_remove_action(G_ACTION_MAP(application_), "quit");
    if (gallery_)
        gtk_window_destroy(gallery_);
    widgets_.clear(); // each destroys its window
}

void WidgetHost::followStyle() {
    style_ = std::make_unique<DesktopStyle>([this] {
        showStyle();
        refreshAll();
    });
    showStyle();
}

// The gallery, the menus and the removal bar in GTK's own dark or light theme.
void WidgetHost::showStyle() const {
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", dark(), nullptr);
}

void WidgetHost::addApplicationActions() {
    // A reminder's default action and its button: a launch URL of the app.
    static const GActionEntry entries[] = {
        {"open-url",
         +[](GSimpleAction*, GVariant* url, gpointer) {
             const std::string text = g_variant_get_string(url, nullptr);
             if (text.starts_with("tavu://"))
                 openAppUrl(text);
         },
         "s",
         nullptr,
         nullptr,
         {}},
    };
    if (!g_action_map_lookup_action(G_ACTION_MAP(application_), "open-url"))
        g_action_map_add_action_entries(G_ACTION_MAP(application_), entries, G_N_ELEMENTS(entries),
                                        nullptr);
    // Ends the widgets as 退出小组件 does: how the desktop's helper takes over from a host it
    // did not start. Removed with the host.
    static const GActionEntry quit[] = {
        {"quit",
         +[](GSimpleAction*, GVariant*, gpointer self) { static_cast<WidgetHost*>(self)->quit(); },
         nullptr,
         nullptr,
         nullptr,
         {}},
    };
    g_action_map_add_action_entries(G_ACTION_MAP(application_), quit, G_N_ELEMENTS(quit), this);
}

std::string WidgetHost::uniqueTitle(const WidgetConfiguration& configuration,
                                    GtkWindow* own) const {
    std::set<std::string> taken;
    for (const auto& widget : widgets_)
        if (GtkWindow* shown = widget->window();
            shown && shown != own && gtk_window_get_title(shown))
            taken.insert(gtk_window_get_title(shown));
    std::string title(configuration.displayName);
    for (int number = 2; taken.contains(title); ++number)
        title = std::string(configuration.displayName) + "（" + std::to_string(number) + "）";
    return title;
}

void WidgetHost::place(const WidgetConfiguration& configuration,
                       std::optional<WidgetPosition> position) {
    auto widget = std::make_shared<PlacedWidget>(*this, configuration, position);
    widgets_.push_back(widget);
    widget->show(application_, [this, placed = widget.get()] { closed(placed); });
}

bool WidgetHost::add(const WidgetConfiguration& configuration) {
    if (full())
        return false;
    place(configuration, std::nullopt);
    placementsChanged();
    return true;
}

void WidgetHost::closed(const PlacedWidget* widget) {
    // Removed from the main loop's next turn: the window's destroy handler is still running.
    const auto found = std::ranges::find_if(
        widgets_, [widget](const auto& placed) { return placed.get() == widget; });
    if (found == widgets_.end())
        return;
    auto removed = std::move(*found);
    widgets_.erase(found);
    runLater([removed = std::move(removed)] {});
    if (!quitting_)
        placementsChanged();
}

void WidgetHost::placementsChanged() {
    if (gallery_)
        widgetGallerySetFull(gallery_, full());
    storeSoon();
}

std::vector<WidgetPlacement> WidgetHost::placements() const {
    std::vector<WidgetPlacement> placements;
    for (const auto& widget : widgets_)
        if (!widget->removalPending())
            placements.push_back({std::string(widget->configuration().kind), widget->position()});
    return placements;
}

void WidgetHost::setReminderMinutes(int minutes) {
    if (std::ranges::find(kReminderChoices, minutes) == std::end(kReminderChoices) ||
        minutes == reminderMinutes_)
        return;
    reminderMinutes_ = minutes;
    storeSoon();
    remind();
}

void WidgetHost::storeSoon() {
    if (!persistent_)
        return;
    storeWanted_ = true;
    store_.start(kStoreDelay, [this] { storeNow(); });
}

void WidgetHost::storeNow() {
    store_.cancel();
    storeWanted_ = false;
    if (!persistent_)
        return;
    StoredWidgets stored{placements(), reminderMinutes_};
    stored.widgets.insert(stored.widgets.end(), unshown_.begin(), unshown_.end());
    if (!storePlacements(placementsFile_, stored))
        g_warning("cannot write the widget placements to %s", placementsFile_.c_str());
}

void WidgetHost::showGallery() {
    if (!gallery_) {
        gallery_ = newWidgetGallery(application_, redacted_,
                                    [this](const WidgetConfiguration& chosen) { add(chosen); });
        widgetGallerySetFull(gallery_, full());
        connections_.connect(
            gallery_, "destroy", +[](GtkWindow*, WidgetHost* self) { self->gallery_ = nullptr; },
            this);
    }
    gtk_window_present(gallery_);
}

void WidgetHost::present() {
    if (widgets_.empty())
        showGallery();
    for (const auto& widget : widgets_)
        if (GtkWindow* window = widget->window())
            gtk_window_present(window);
}

void WidgetHost::quit() {
    quitting_ = true;
    if (persistent_)
        storeNow();
    if (gallery_)
        gtk_window_destroy(gallery_);
    // Each window's destruction removes its widget from the list.
    for (const auto& widget : std::vector(widgets_))
        if (GtkWindow* window = widget->window())
            gtk_window_destroy(window);
}

void WidgetHost::keepOnScreen() {
    for (const auto& widget : widgets_)
        widget->keepOnScreen();
}

CardLayout WidgetHost::layoutOf(const WidgetConfiguration& configuration) const {
    const auto now = Clock::now();
    const auto entry = subscription_.entryAt(now);
    CardLayout layout =
        cardFor(configuration, entry.value_or(ScheduleProvider().placeholder())).layout(now);
    if (redacted_)
        layout = redactedLayout(std::move(layout));
    return dark() ? darkLayout(std::move(layout)) : layout;
}

void WidgetHost::refreshAll() {
    subscription_.shown(Clock::now());
    for (const auto& widget : widgets_)
        widget->refresh();
}

void WidgetHost::reloadAllTimelines() {
    if (subscription_.reload())
        sendRequest(); // else asked again once the current request has answered
}

void WidgetHost::sendRequest() {
    ScheduleProvider().getTimeline(
        [answered = tasks_.guard(std::function<void(Timeline)>(
             [this](Timeline timeline) { receive(std::move(timeline)); }))](Timeline received) {
            // The provider answers on the HTTP session's thread.
            runLater([answered, received = std::move(received)]() mutable {
                answered(std::move(received));
            });
        });
}

void WidgetHost::receive(Timeline received) {
    const bool again = subscription_.receive(std::move(received));
    refreshAll();
    scheduleWake();
    remind();
    if (again)
        sendRequest();
}

// Wakes at the next entry's date (to show it) or the reload instant, whichever comes first,
// checking the wall clock at least once a minute: a suspend or a change of the clock delays
// neither by more than that.
void WidgetHost::scheduleWake() {
    const auto wake = subscription_.nextWake(Clock::now());
    if (!wake)
        return;
    wake_.start(wake->delay, [this, due = wake->due] {
        switch (subscription_.woke(due, Clock::now())) {
        case TimelineSubscription::Woken::Reload:
            refreshAll();
            reloadAllTimelines();
            return;
        case TimelineSubscription::Woken::Redraw:
            refreshAll();
            break;
        case TimelineSubscription::Woken::Sleep:
            break;
        }
        scheduleWake();
    });
}

// Announces the reminders due now and wakes for the next.
void WidgetHost::remind() {
    reminder_.cancel();
    const auto now = Clock::now();
    const auto entry = subscription_.timeline() ? subscription_.entryAt(now) : std::nullopt;
    if (!entry)
        return;
    const std::string today = localDateText(now);
    std::erase_if(announced_, [&](const std::string& key) { return !key.starts_with(today); });
    const ReminderPlan plan =
        planReminders(*entry, now, std::chrono::minutes(reminderMinutes()), redacted_, announced_);
    for (const auto& reminder : plan.due) {
        const GObjectPtr<GNotification> notification(g_notification_new(reminder.title.c_str()));
        g_notification_set_body(notification.get(), reminder.body.c_str());
        g_notification_set_default_action_and_target(notification.get(), "app.open-url", "s",
                                                     "tavu://schedule");
        if (reminder.recordUrl)
            g_notification_add_button_with_target(notification.get(), "打开咨询记录",
                                                  "app.open-url", "s", reminder.recordUrl->c_str());
        g_application_send_notification(G_APPLICATION(application_), reminder.key.c_str(),
                                        notification.get());
        announced_.insert(reminder.key);
    }
    if (!plan.due.empty() && !storeAnnounced(remindersFile(), announced_))
        g_warning("cannot write the announced reminders to %s", remindersFile().c_str());
    if (plan.next)
        reminder_.start(wakeDelay(*plan.next, now), [this] { remind(); });
}

GtkWindow* WidgetHost::window(const PlacedWidget& widget) {
    return widget.window();
}
std::optional<ScheduleEntry> WidgetHost::dueEntry(const PlacedWidget& widget) {
    const auto& timeline = widget.host().subscription().timeline();
    return timeline ? tavu::dueEntry(*timeline, Clock::now()) : std::nullopt;
}
CardLayout WidgetHost::shownLayout(const PlacedWidget& widget) {
    return widget.layoutNow();
}
int WidgetHost::timelinesReceived(const PlacedWidget& widget) {
    return widget.host().subscription().received();
}
void WidgetHost::click(PlacedWidget& widget, double x, double y) {
    widget.click(x, y);
}
void WidgetHost::removeWithUndo(PlacedWidget& widget) {
    widget.removeWithUndo();
}
void WidgetHost::undoRemoval(PlacedWidget& widget) {
    widget.undoRemoval();
}
bool WidgetHost::removalPending(const PlacedWidget& widget) {
    return widget.removalPending();
}

} // namespace tavu
