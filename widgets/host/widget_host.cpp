#include "widget_host.h"

#include "autostart.h"
#include "card_window.h"
#include "desktop_layer.h"
#include "external_links.h"
#include "package_paths.h"
#include "timeline_display.h"
#include "timeline_subscription.h"
#include "widget_center.h"
#include "widget_gallery.h"
#include "widget_settings.h"

#include <functional>

namespace tavu {

using Clock = std::chrono::system_clock;

namespace {

// How long after the last move the placements are written: a drag reports many positions.
constexpr auto kStoreDelay = std::chrono::milliseconds(400);

} // namespace

// One widget on the desktop: its card window, its timeline and its requests. Answers of the
// provider reach it through a weak reference, so a widget that was removed meanwhile is never
// touched.
class WidgetHost::PlacedWidget : public std::enable_shared_from_this<PlacedWidget> {
  public:
    PlacedWidget(WidgetHost& host, const WidgetConfiguration& configuration,
                 std::optional<WidgetPosition> position)
        : host_(host), configuration_(configuration), position_(position),
          subscription_(cachedEntry()) {}
    PlacedWidget(const PlacedWidget&) = delete;
    PlacedWidget& operator=(const PlacedWidget&) = delete;

    // Shows the widget's window; `closed` runs when the window is destroyed by anyone else.
    void show(GtkApplication* application, std::function<void()> closed) {
        card_.emplace(application, configuration_, host_.redacted_,
                      CardWindow::Events{.layout = [this] { return layoutNow(); },
                                         .open = [](const std::string& url) { openAppUrl(url); },
                                         // Another widget's menu, or the user, may have
                                         // changed whether the widgets start at login.
                                         .menuOpening = [this] { showAutostart(); },
                                         .destroyed =
                                             [this, closed = std::move(closed)] {
                                                 wake_.cancel();
                                                 closed();
                                             }});
        addActions();
        refresh();
        DesktopLayer::keep(card_->window(), position_,
                           [weak = weak_from_this()](WidgetPosition moved) {
                               if (const auto widget = weak.lock())
                                   widget->moved(moved);
                           });
        gtk_window_present(card_->window());
    }

    void requestTimeline() {
        if (subscription_.reload())
            sendRequest(); // else asked again once the current request has answered
    }

    GtkWindow* window() const { return card_ ? card_->window() : nullptr; }
    WidgetHost& host() const { return host_; }
    const WidgetConfiguration& configuration() const { return configuration_; }
    std::optional<WidgetPosition> position() const { return position_; }
    const TimelineSubscription& subscription() const { return subscription_; }
    void click(double x, double y) const {
        if (card_)
            card_->click(x, y);
    }

    CardLayout layoutNow() const {
        const auto now = Clock::now();
        const auto entry = subscription_.entryAt(now);
        const CardLayout layout =
            cardFor(configuration_, entry.value_or(ScheduleProvider().placeholder())).layout(now);
        return host_.redacted_ ? redactedLayout(layout) : layout;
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
        if (GtkWindow* window = static_cast<PlacedWidget*>(self)->window())
            gtk_window_destroy(window);
    }
    static void autostartAction(GSimpleAction* action, GVariant* value, gpointer) {
        const auto program = packageProgram("tavu-widgets");
        if (program && Autostart::setEnabled(g_variant_get_boolean(value), *program))
            g_simple_action_set_state(action, value);
        else
            g_warning("cannot change the widgets' start at login");
    }
    static void quitAction(GSimpleAction*, GVariant*, gpointer self) {
        static_cast<PlacedWidget*>(self)->host_.quit();
    }

  private:
    static std::optional<ScheduleEntry> cachedEntry() {
        // Until the first answer: the cached schedule (hidden as any entry when redacted).
        std::optional<ScheduleEntry> cached;
        ScheduleProvider().getSnapshot(
            [&cached](ScheduleEntry entry) { cached = std::move(entry); });
        return cached;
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
        showAutostart();
    }

    void showAutostart() {
        if (autostart_ && window())
            g_simple_action_set_state(autostart_, g_variant_new_boolean(Autostart::enabled()));
    }

    void refresh() {
        subscription_.shown(Clock::now());
        if (card_)
            card_->refresh();
    }

    void receive(Timeline received) {
        const bool again = subscription_.receive(std::move(received));
        refresh();
        scheduleWake();
        if (again)
            sendRequest();
    }

    void sendRequest() {
        ScheduleProvider().getTimeline([weak = weak_from_this()](Timeline received) {
            // The provider answers on the HTTP session's thread.
            runLater([weak, received = std::move(received)]() mutable {
                if (const auto widget = weak.lock())
                    widget->receive(std::move(received));
            });
        });
    }

    // Wakes at the next entry's date (to show it) or the reload instant, whichever comes
    // first, checking the wall clock at least once a minute: a suspend or a change of the clock
    // delays neither by more than that.
    void scheduleWake() {
        const auto wake = subscription_.nextWake(Clock::now());
        if (!wake || !window())
            return;
        wake_.start(wake->delay, [this, due = wake->due] {
            switch (subscription_.woke(due, Clock::now())) {
            case TimelineSubscription::Woken::Reload:
                refresh();
                requestTimeline();
                return;
            case TimelineSubscription::Woken::Redraw:
                refresh();
                break;
            case TimelineSubscription::Woken::Sleep:
                break;
            }
            scheduleWake();
        });
    }

    WidgetHost& host_;
    const WidgetConfiguration& configuration_;
    std::optional<WidgetPosition> position_;
    TimelineSubscription subscription_;
    std::optional<CardWindow> card_;
    GSimpleAction* autostart_ = nullptr; // the window's
    Timeout wake_;
};

WidgetHost::WidgetHost(GtkApplication* application, const Options& options)
    : application_(application), redactedForRun_(options.redacted),
      redacted_(redactedForRun_ || WidgetSettings::hideNames()),
      persistent_(options.widgets.empty()), placementsFile_(placementsFile()) {
    if (persistent_) {
        for (const auto& placement : loadPlacements(placementsFile_))
            place(*TaVuWidgets::find(placement.kind), placement.position);
    } else {
        for (const WidgetConfiguration* configuration : options.widgets)
            place(*configuration, std::nullopt);
    }

    // The app's reload signal, which also follows a change of the widgets' settings.
    observer_ = WidgetCenter::observe([this] {
        const bool redacted = redactedForRun_ || WidgetSettings::hideNames();
        if (std::exchange(redacted_, redacted) != redacted)
            for (const auto& widget : widgets_)
                if (GtkWindow* shown = widget->window())
                    gtk_widget_queue_draw(GTK_WIDGET(shown));
        reloadAllTimelines();
    });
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
    if (gallery_)
        gtk_window_destroy(gallery_);
    widgets_.clear(); // each destroys its window
}

void WidgetHost::place(const WidgetConfiguration& configuration,
                       std::optional<WidgetPosition> position) {
    auto widget = std::make_shared<PlacedWidget>(*this, configuration, position);
    widgets_.push_back(widget);
    widget->show(application_, [this, placed = widget.get()] { remove(placed); });
}

void WidgetHost::add(const WidgetConfiguration& configuration) {
    place(configuration, std::nullopt);
    widgets_.back()->requestTimeline();
    storeSoon();
}

void WidgetHost::remove(const PlacedWidget* widget) {
    // Removed from the main loop's next turn: the window's destroy handler is still running.
    const auto found = std::ranges::find_if(
        widgets_, [widget](const auto& placed) { return placed.get() == widget; });
    if (found == widgets_.end())
        return;
    auto removed = std::move(*found);
    widgets_.erase(found);
    runLater([removed = std::move(removed)] {});
    if (!quitting_)
        storeSoon();
}

std::vector<WidgetPlacement> WidgetHost::placements() const {
    std::vector<WidgetPlacement> placements;
    for (const auto& widget : widgets_)
        placements.push_back({std::string(widget->configuration().kind), widget->position()});
    return placements;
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
    if (!storePlacements(placementsFile_, placements()))
        g_warning("cannot write the widget placements to %s", placementsFile_.c_str());
}

void WidgetHost::showGallery() {
    if (!gallery_) {
        gallery_ = newWidgetGallery(application_, redacted_,
                                    [this](const WidgetConfiguration& chosen) { add(chosen); });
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

void WidgetHost::reloadAllTimelines() {
    for (const auto& widget : widgets_)
        widget->requestTimeline();
}

GtkWindow* WidgetHost::window(const PlacedWidget& widget) {
    return widget.window();
}
std::optional<ScheduleEntry> WidgetHost::dueEntry(const PlacedWidget& widget) {
    const auto& timeline = widget.subscription().timeline();
    return timeline ? tavu::dueEntry(*timeline, Clock::now()) : std::nullopt;
}
CardLayout WidgetHost::shownLayout(const PlacedWidget& widget) {
    return widget.layoutNow();
}
int WidgetHost::timelinesReceived(const PlacedWidget& widget) {
    return widget.subscription().received();
}
void WidgetHost::click(PlacedWidget& widget, double x, double y) {
    widget.click(x, y);
}

} // namespace tavu
