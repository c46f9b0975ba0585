#include "widget_host.h"

#include "desktop_style.h"
#include "settings.h"
#include "timeline_display.h"
#include "widget_center.h"
#include "widget_gallery.h"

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

// The settings, with what earlier versions kept in files of their own read in first.
GObjectPtr<GSettings> openSettings() {
    GObjectPtr<GSettings> settings = Settings::open();
    Settings::migrateEarlierFiles(settings.get());
    return settings;
}

bool isReminderChoice(int minutes) {
    return std::ranges::find(kReminderChoices, minutes) != std::end(kReminderChoices);
}

} // namespace

WidgetHost::WidgetHost(GtkApplication* application, const Options& options)
    : application_(application), settings_(openSettings()), redactedForRun_(options.redacted),
      redacted_(redactedForRun_ || g_settings_get_boolean(settings_.get(), "hide-names")),
      persistent_(options.widgets.empty()), placementsFile_(placementsFile()),
      subscription_(cachedEntry()), reminders_(G_APPLICATION(application), [this] {
          const auto now = Clock::now();
          return ReminderNotifications::Due{
              .entry = subscription_.timeline() ? subscription_.entryAt(now) : std::nullopt,
              .lead = std::chrono::minutes(reminderMinutes()),
              .redacted = redacted_};
      }) {
    followStyle();
    addApplicationActions();
    layer_ = DesktopLayer::forDisplay(G_APPLICATION(application), [this] { keepOnScreen(); });
    // The widgets come once the desktop keeps them from their first frame; the program runs
    // meanwhile though no window is shown yet.
    g_application_hold(G_APPLICATION(application_));
    waitingForLayer_ = true;
    layer_->whenReady([this, options] {
        waitingForLayer_ = false;
        placeFirstWidgets(options);
        if (storeWanted_)
            storeSoon();
        g_application_release(G_APPLICATION(application_));
    });
    followSettings();
    // The app's reload signal: the schedule has changed.
    observer_ = WidgetCenter::observe([this] { reloadAllTimelines(); });
    // Monitors plugged, unplugged or resized: every widget stays where it can be seen.
    connections_.connect(
        gdk_display_get_monitors(gdk_display_get_default()), "items-changed",
        +[](GListModel*, guint, guint, guint, WidgetHost* self) {
            // After GDK has taken in the new geometry.
            self->tasks_.post([self] { self->keepOnScreen(); });
        },
        this);
}

void WidgetHost::placeFirstWidgets(const Options& options) {
    const StoredWidgets stored = loadPlacements(placementsFile_);
    // An earlier version kept the reminders' lead among the placements.
    if (stored.reminderMinutes && !Settings::userSet(settings_.get(), "reminder-minutes"))
        g_settings_set_int(settings_.get(), "reminder-minutes", *stored.reminderMinutes);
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
        if (stored.reminderMinutes)
            storeSoon(); // the file without the lead, now a setting
    } else {
        for (const WidgetConfiguration* configuration : options.widgets)
            if (widgets_.size() < kMostWidgets)
                place(*configuration, std::nullopt);
    }

    reloadAllTimelines();
    if (options.gallery || widgets_.empty())
        showGallery();
}

WidgetHost::~WidgetHost() {
    if (waitingForLayer_)
        g_application_release(G_APPLICATION(application_));
    // A change not yet written (the last widget closed just before the program ends) is kept.
    if (storeWanted_)
        storeNow();
    if (!std::exchange(quitting_, true))
        layer_->leaving();
    connections_.disconnectAll();
    observer_.reset();
    g_action_map_remove_action(G_ACTION_MAP(application_), "quit");
    if (gallery_)
        gtk_window_destroy(gallery_);
    widgets_.clear(); // each destroys its window
}

void WidgetHost::followSettings() {
    connections_.connect(
        settings_.get(), "changed::hide-names",
        +[](GSettings* settings, const char*, WidgetHost* self) {
            const bool redacted =
                self->redactedForRun_ || g_settings_get_boolean(settings, "hide-names");
            if (std::exchange(self->redacted_, redacted) != redacted)
                self->refreshAll();
        },
        this);
    connections_.connect(
        settings_.get(), "changed::reminder-minutes",
        +[](GSettings*, const char*, WidgetHost* self) { self->reminders_.update(); }, this);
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

int WidgetHost::reminderMinutes() const {
    const int minutes = g_settings_get_int(settings_.get(), "reminder-minutes");
    return isReminderChoice(minutes) ? minutes : StoredWidgets::defaultReminderMinutes;
}

void WidgetHost::setReminderMinutes(int minutes) {
    // Followed as any change of the setting.
    if (isReminderChoice(minutes))
        g_settings_set_int(settings_.get(), "reminder-minutes", minutes);
}

void WidgetHost::storeSoon() {
    if (!persistent_)
        return;
    storeWanted_ = true;
    // Before the stored widgets are placed, what is shown is not yet all that is stored.
    if (!waitingForLayer_)
        store_.start(kStoreDelay, [this] { storeNow(); });
}

void WidgetHost::storeNow() {
    store_.cancel();
    if (!persistent_ || waitingForLayer_)
        return;
    storeWanted_ = false;
    StoredWidgets stored{placements(), std::nullopt};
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
    if (!std::exchange(quitting_, true))
        layer_->leaving();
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
    reminders_.update();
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

std::optional<ScheduleEntry> WidgetHost::dueEntry() const {
    const auto& timeline = subscription_.timeline();
    return timeline ? tavu::dueEntry(*timeline, Clock::now()) : std::nullopt;
}

} // namespace tavu
