/*
 * Puts each configured widget in a small undecorated window of its own and keeps its card up to
 * date. A widget asks the provider for a timeline, the answer is handed to the main loop, and
 * receive() stores it, redraws and sets a timer for the next entry or reload. The host starts the
 * first requests itself and repeats them when the marker file in the shared container changes.
 * Widget state is touched only on the main loop, so it has no lock; just the task queue has one.
 */
#include "widget_host.h"

#include "card_drawing.h"
#include "external_links.h"
#include "widget_center.h"

#include <deque>
#include <functional>
#include <mutex>

namespace tavu {

using Clock = std::chrono::system_clock;

namespace {

// Runs a task on the main loop, in the order posted, from any thread (the provider answers on
// the HTTP session's thread). The queue's own lock carries the hand-over of the task's data.
void runOnMainLoop(std::function<void()> task) {
    struct Queue {
        std::mutex mutex;
        std::deque<std::function<void()>> tasks;
    };
    // Never destroyed: the HTTP session's thread still answers while statics are torn down.
    static auto* const queue = new Queue;
    {
        const std::lock_guard lock(queue->mutex);
        queue->tasks.push_back(std::move(task));
    }
    // Never g_main_context_invoke: it runs the task right here when no thread holds the main
    // context at that instant (between two iterations of a loop).
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer) -> gboolean {
            // Each posted task adds one source and each source takes one task, so the queue is not
            // empty here. A source takes the front task and not one of its own, so the queue's
            // order holds even if two threads add their sources the other way round.
            std::function<void()> next;
            {
                const std::lock_guard lock(queue->mutex);
                next = std::move(queue->tasks.front());
                queue->tasks.pop_front();
            }
            // Run with the lock released, so that the task can post another one without a
            // deadlock.
            next();
            return G_SOURCE_REMOVE;
        },
        nullptr, nullptr);
}

} // namespace

// One widget on the desktop: its window, its latest timeline and the timer for its next change. It
// has to be held by a shared_ptr, because requestTimeline() hands out weak pointers to it.
struct WidgetHost::PlacedWidget : std::enable_shared_from_this<PlacedWidget> {
    // Borrowed: the configuration must outlive the widget.
    const WidgetConfiguration* configuration = nullptr;
    bool redacted = false;
    GtkWindow* window = nullptr;
    GtkWidget* area = nullptr;
    std::optional<Timeline> timeline;
    int timelines = 0;
    bool requesting = false;
    // A reload came in during a request. Three calls in that time still lead to only one more
    // request.
    bool reloadWanted = false;
    // The pending timer's source id, or 0 when there is none.
    guint timer = 0;

    ~PlacedWidget() {
        // The timer's callback and the window's draw and click handlers hold bare pointers to this
        // widget, so both are ended here.
        if (timer)
            g_source_remove(timer);
        if (window)
            gtk_window_destroy(window);
    }

    CardLayout layoutNow() const {
        const auto now = Clock::now();
        // The placeholder is shown until the first timeline arrives.
        ScheduleEntry entry = ScheduleProvider().placeholder();
        // The namespace is needed: inside this nested class a plain dueEntry would find
        // WidgetHost's member of that name.
        if (timeline)
            entry = *tavu::dueEntry(*timeline, now);
        return cardFor(*configuration, entry).layout(now);
    }

    void requestTimeline() {
        if (requesting) {
            reloadWanted = true; // asked again once the current request has answered
            return;
        }
        // Cleared only in receive(), so the provider must answer each request, or later ones are
        // merely noted in reloadWanted.
        requesting = true;
        // The answer may arrive after the widget is gone, hence the weak pointer. It is locked
        // only on the main loop, so the last reference is never dropped, and the window never
        // destroyed, on the provider's thread.
        ScheduleProvider().getTimeline([weak = weak_from_this()](Timeline received) {
            runOnMainLoop([weak, received = std::move(received)]() mutable {
                if (const auto widget = weak.lock())
                    widget->receive(std::move(received));
            });
        });
    }

    void receive(Timeline received) {
        // Cleared before the repeat below, which would otherwise only set reloadWanted again.
        requesting = false;
        timeline = std::move(received);
        ++timelines;
        gtk_widget_queue_draw(area);
        schedule();
        if (std::exchange(reloadWanted, false))
            requestTimeline();
    }

    // Wakes at the next entry's date (to redraw) or the reload instant, whichever comes first.
    void schedule() {
        // At most one timer is pending; an older one is replaced.
        if (timer)
            g_source_remove(std::exchange(timer, 0));
        if (!timeline)
            return;
        const auto now = Clock::now();
        // At 10:00, with entries at 9:40, 10:20 and 11:00 and a reload at 10:45, the wake is
        // 10:20. The loop stops at the first later entry, so the entries have to be in date order.
        auto wake = timeline->reloadAfter;
        for (const auto& entry : timeline->entries)
            if (entry.date > now) {
                wake = std::min(wake, entry.date);
                break;
            }
        const auto delay = std::chrono::duration_cast<std::chrono::milliseconds>(wake - now);
        // The cast to milliseconds cuts off a fraction, so the extra 20 ms make sure the timer
        // fires after the instant and not just before it. A wake that is 5 seconds past gives 0 +
        // 20 ms.
        timer = g_timeout_add(
            static_cast<guint>(std::max<std::int64_t>(delay.count(), 0) + 20),
            [](gpointer data) -> gboolean {
                auto* widget = static_cast<PlacedWidget*>(data);
                // The source ends with this call, so its id is forgotten first; schedule() or the
                // destructor would otherwise remove a source that no longer exists.
                widget->timer = 0;
                gtk_widget_queue_draw(widget->area);
                // After a request no timer is set here; receive() sets the next one when the
                // answer comes.
                if (Clock::now() >= widget->timeline->reloadAfter)
                    widget->requestTimeline();
                else
                    widget->schedule();
                return G_SOURCE_REMOVE;
            },
            this);
    }

    // The layout is computed anew at the click, so the links belong to the entry due at that
    // moment.
    void open(double x, double y) const {
        openAppUrl(urlAt(layoutNow(), configuration->url, x, y));
    }
};

// The last entry whose date has come: with entries at 9:40, 10:20 and 11:00, 10:30 gives the one
// of 10:20. Before 9:40 the first entry is given all the same, and an empty timeline gives
// nullopt.
std::optional<ScheduleEntry> dueEntry(const Timeline& timeline, Clock::time_point now) {
    if (timeline.entries.empty())
        return std::nullopt;
    const ScheduleEntry* due = &timeline.entries.front();
    for (const auto& entry : timeline.entries)
        if (entry.date <= now)
            due = &entry;
    return *due;
}

// The first link whose frame holds the point wins where frames overlap; a point outside them all
// gets the widget's own URL.
std::string urlAt(const CardLayout& layout, std::string_view widgetUrl, double x, double y) {
    for (const auto& link : layout.links)
        if (link.frame.contains(x, y))
            return link.url;
    return std::string(widgetUrl);
}

WidgetHost::WidgetHost(GtkApplication* application, Options options) {
    // No widgets named means all of TaVuWidgets::body. The loop takes references, so the stored
    // pointers lead to its elements and not to a loop copy.
    if (options.widgets.empty())
        for (const auto& configuration : TaVuWidgets::body)
            options.widgets.push_back(&configuration);
    for (const WidgetConfiguration* configuration : options.widgets) {
        auto widget = std::make_shared<PlacedWidget>();
        widget->configuration = configuration;
        widget->redacted = options.redacted;
        widget->window = GTK_WINDOW(gtk_application_window_new(application));
        const std::string title(configuration->displayName);
        gtk_window_set_title(widget->window, title.c_str());
        gtk_window_set_decorated(widget->window, FALSE);
        gtk_window_set_resizable(widget->window, FALSE);
        // No timeline is there yet, so the size is that of the placeholder's card. It is set once
        // and later timelines do not change it.
        const CardLayout size = widget->layoutNow();
        widget->area = gtk_drawing_area_new();
        gtk_drawing_area_set_content_width(GTK_DRAWING_AREA(widget->area),
                                           static_cast<int>(size.width));
        gtk_drawing_area_set_content_height(GTK_DRAWING_AREA(widget->area),
                                            static_cast<int>(size.height));
        gtk_drawing_area_set_draw_func(
            GTK_DRAWING_AREA(widget->area),
            [](GtkDrawingArea*, cairo_t* cr, int, int, gpointer data) {
                const auto* widget = static_cast<PlacedWidget*>(data);
                drawCard(cr, widget->layoutNow(), widget->redacted);
            },
            widget.get(), nullptr);
        GtkGesture* click = gtk_gesture_click_new();
        g_signal_connect(click, "released",
                         G_CALLBACK(+[](GtkGestureClick*, int, double x, double y, gpointer data) {
                             static_cast<PlacedWidget*>(data)->open(x, y);
                         }),
                         widget.get());
        // The area takes over the gesture, so it is not released here.
        gtk_widget_add_controller(widget->area, GTK_EVENT_CONTROLLER(click));
        gtk_widget_set_cursor_from_name(widget->area, "pointer");
        gtk_window_set_child(widget->window, widget->area);
        gtk_window_present(widget->window);
        // Moving the shared_ptr leaves the widget at its address, so the bare pointers given to
        // GTK above stay valid.
        widgets_.push_back(std::move(widget));
    }

    // The app's reload signal: the marker file in the shared container is replaced.
    if (const auto marker = WidgetCenter::reloadMarker()) {
        const GObjectPtr<GFile> directory(g_file_new_for_path(marker->parent_path().c_str()));
        // Without a monitor the widgets still reload at the instants their timelines give.
        monitor_.reset(g_file_monitor_directory(directory.get(), G_FILE_MONITOR_WATCH_MOVES,
                                                nullptr, nullptr));
        if (monitor_) {
            constexpr auto onChange = +[](GFileMonitor*, GFile* file, GFile* other,
                                          GFileMonitorEvent event, gpointer self) {
                // The directory reports changes to its other files as well, so the name is
                // compared; after a rename it can be in either argument.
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
                    static_cast<WidgetHost*>(self)->reloadAllTimelines();
            };
            g_signal_connect(monitor_.get(), "changed", G_CALLBACK(onChange), this);
        }
    }
    // Called last, when the windows are placed and the widgets are in the list it walks.
    reloadAllTimelines();
}

WidgetHost::~WidgetHost() {
    if (monitor_) {
        // The handler was connected with this host as its data, which is what finds it again here.
        g_signal_handlers_disconnect_by_data(monitor_.get(), this);
        g_file_monitor_cancel(monitor_.get());
    }
}

void WidgetHost::reloadAllTimelines() {
    for (const auto& widget : widgets_)
        widget->requestTimeline();
}

GtkWindow* WidgetHost::window(const PlacedWidget& widget) {
    return widget.window;
}
// Nullopt until the first timeline has arrived, while the card shows the placeholder.
std::optional<ScheduleEntry> WidgetHost::dueEntry(const PlacedWidget& widget) {
    if (!widget.timeline)
        return std::nullopt;
    return tavu::dueEntry(*widget.timeline, Clock::now());
}
int WidgetHost::timelinesReceived(const PlacedWidget& widget) {
    return widget.timelines;
}
// Takes the same path as the click gesture, with x and y measured in the drawing area.
void WidgetHost::click(PlacedWidget& widget, double x, double y) {
    widget.open(x, y);
}

} // namespace tavu
