#include "widget_host.h"

#include "card_drawing.h"
#include "external_links.h"
#include "main_loop.h"
#include "timeline_display.h"
#include "widget_center.h"

#include <functional>

namespace tavu {

using Clock = std::chrono::system_clock;

namespace {

// A little after the due instant, so that the entry is due when the wake-up comes.
constexpr auto kWakeMargin = std::chrono::milliseconds(20);

} // namespace

// One widget on the desktop: its window (owned by GTK; null once destroyed), its timeline and
// its requests. Answers of the provider reach it through a weak reference, so a widget that was
// removed meanwhile is never touched.
class WidgetHost::PlacedWidget : public std::enable_shared_from_this<PlacedWidget> {
  public:
    PlacedWidget(const WidgetConfiguration& configuration, bool redacted)
        : configuration_(configuration), redacted_(redacted) {}
    ~PlacedWidget() {
        connections_.disconnectAll();
        if (window_)
            gtk_window_destroy(window_);
    }
    PlacedWidget(const PlacedWidget&) = delete;
    PlacedWidget& operator=(const PlacedWidget&) = delete;

    // Shows the widget's window; `closed` runs when the window is destroyed by anyone else.
    void show(GtkApplication* application, std::function<void()> closed) {
        closed_ = std::move(closed);
        window_ = GTK_WINDOW(gtk_application_window_new(application));
        const std::string title(configuration_.displayName);
        gtk_window_set_title(window_, title.c_str());
        gtk_window_set_decorated(window_, FALSE);
        gtk_window_set_resizable(window_, FALSE);
        const CardLayout size = layoutNow();
        area_ = gtk_drawing_area_new();
        gtk_drawing_area_set_content_width(GTK_DRAWING_AREA(area_), static_cast<int>(size.width));
        gtk_drawing_area_set_content_height(GTK_DRAWING_AREA(area_), static_cast<int>(size.height));
        // The area goes with the window, before this widget can.
        gtk_drawing_area_set_draw_func(
            GTK_DRAWING_AREA(area_),
            [](GtkDrawingArea*, cairo_t* cr, int, int, gpointer data) {
                const auto* widget = static_cast<const PlacedWidget*>(data);
                drawCard(cr, widget->layoutNow(), widget->redacted_);
            },
            this, nullptr);
        GtkGesture* click = gtk_gesture_click_new();
        connections_.connect(
            click, "released",
            +[](GtkGestureClick*, int, double x, double y, PlacedWidget* self) {
                self->open(x, y);
            },
            this);
        gtk_widget_add_controller(area_, GTK_EVENT_CONTROLLER(click));
        gtk_widget_set_cursor_from_name(area_, "pointer");
        gtk_window_set_child(window_, area_);
        connections_.connect(
            window_, "destroy",
            +[](GtkWidget*, PlacedWidget* self) {
                self->window_ = nullptr;
                self->area_ = nullptr;
                self->wake_.cancel();
                if (self->closed_)
                    std::exchange(self->closed_, nullptr)();
            },
            this);
        gtk_window_present(window_);
    }

    void requestTimeline() {
        if (requesting_) {
            reloadWanted_ = true; // asked again once the current request has answered
            return;
        }
        requesting_ = true;
        ScheduleProvider().getTimeline([weak = weak_from_this()](Timeline received) {
            // The provider answers on the HTTP session's thread.
            runLater([weak, received = std::move(received)]() mutable {
                if (const auto widget = weak.lock())
                    widget->receive(std::move(received));
            });
        });
    }

    void open(double x, double y) const {
        openAppUrl(urlAt(layoutNow(), configuration_.url, x, y));
    }

    GtkWindow* window() const { return window_; }
    const std::optional<Timeline>& timeline() const { return timeline_; }
    int timelinesReceived() const { return timelines_; }

  private:
    CardLayout layoutNow() const {
        const auto now = Clock::now();
        const auto entry = timeline_ ? tavu::dueEntry(*timeline_, now) : std::nullopt;
        return cardFor(configuration_, entry.value_or(ScheduleProvider().placeholder()))
            .layout(now);
    }

    void redraw() {
        if (area_)
            gtk_widget_queue_draw(area_);
    }

    void receive(Timeline received) {
        requesting_ = false;
        timeline_ = std::move(received);
        ++timelines_;
        redraw();
        scheduleWake();
        if (std::exchange(reloadWanted_, false))
            requestTimeline();
    }

    // Wakes at the next entry's date (to redraw) or the reload instant, whichever comes first.
    void scheduleWake() {
        if (!timeline_ || !window_)
            return;
        const auto now = Clock::now();
        const auto delay =
            std::chrono::duration_cast<std::chrono::milliseconds>(nextWake(*timeline_, now) - now);
        wake_.start(delay + kWakeMargin, [this] {
            redraw();
            if (reloadIsDue(*timeline_, Clock::now()))
                requestTimeline();
            else
                scheduleWake();
        });
    }

    const WidgetConfiguration& configuration_;
    const bool redacted_;
    GtkWindow* window_ = nullptr;
    GtkWidget* area_ = nullptr;
    std::function<void()> closed_;
    std::optional<Timeline> timeline_;
    int timelines_ = 0;
    bool requesting_ = false;
    bool reloadWanted_ = false;
    Timeout wake_;
    SignalConnections connections_;
};

WidgetHost::WidgetHost(GtkApplication* application, Options options) {
    if (options.widgets.empty())
        for (const auto& configuration : TaVuWidgets::body)
            options.widgets.push_back(&configuration);
    for (const WidgetConfiguration* configuration : options.widgets) {
        auto widget = std::make_shared<PlacedWidget>(*configuration, options.redacted);
        widget->show(application, [this, placed = widget.get()] { remove(placed); });
        widgets_.push_back(std::move(widget));
    }

    // The app's reload signal: the marker file in the shared container is replaced.
    if (const auto marker = WidgetCenter::reloadMarker()) {
        const GObjectPtr<GFile> directory(g_file_new_for_path(marker->parent_path().c_str()));
        monitor_.reset(g_file_monitor_directory(directory.get(), G_FILE_MONITOR_WATCH_MOVES,
                                                nullptr, nullptr));
        if (monitor_) {
            constexpr auto onChange = +[](GFileMonitor*, GFile* file, GFile* other,
                                          GFileMonitorEvent event, WidgetHost* self) {
                const auto isMarker = [](GFile* candidate) {
                    if (!candidate)
                        return false;
                    const GCharPtr name(g_file_get_basename(candidate));
                    return WidgetCenter::reloadMarker()->filename() == name.get();
                };
                const bool relevant = event == G_FILE_MONITOR_EVENT_CREATED ||
                                      event == G_FILE_MONITOR_EVENT_CHANGES_DONE_HINT ||
                                      event == G_FILE_MONITOR_EVENT_RENAMED ||
                                      event == G_FILE_MONITOR_EVENT_MOVED_IN;
                if (relevant && (isMarker(file) || isMarker(other)))
                    self->reloadAllTimelines();
            };
            connections_.connect(monitor_.get(), "changed", onChange, this);
        }
    }
    reloadAllTimelines();
}

WidgetHost::~WidgetHost() {
    connections_.disconnectAll();
    if (monitor_)
        g_file_monitor_cancel(monitor_.get());
    widgets_.clear(); // each destroys its window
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
}

void WidgetHost::reloadAllTimelines() {
    for (const auto& widget : widgets_)
        widget->requestTimeline();
}

GtkWindow* WidgetHost::window(const PlacedWidget& widget) {
    return widget.window();
}
std::optional<ScheduleEntry> WidgetHost::dueEntry(const PlacedWidget& widget) {
    if (!widget.timeline())
        return std::nullopt;
    return tavu::dueEntry(*widget.timeline(), Clock::now());
}
int WidgetHost::timelinesReceived(const PlacedWidget& widget) {
    return widget.timelinesReceived();
}
void WidgetHost::click(PlacedWidget& widget, double x, double y) {
    widget.open(x, y);
}

} // namespace tavu
