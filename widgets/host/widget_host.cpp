#include "widget_host.h"

#include "autostart.h"
#include "card_drawing.h"
#include "desktop_layer.h"
#include "external_links.h"
#include "package_paths.h"
#include "timeline_display.h"
#include "widget_center.h"
#include "widget_gallery.h"

#include <functional>
#include <initializer_list>

namespace tavu {

using Clock = std::chrono::system_clock;

namespace {

// How long after the last move the placements are written: a drag reports many positions.
constexpr auto kStoreDelay = std::chrono::milliseconds(400);

// The cards' own look beside the drawing: a focus ring for the card and its links, links that
// show nothing of their own (the card draws them).
constexpr const char* kCardStyle = R"(
.tavu-card:focus-visible { outline: 2px solid #3584e4; outline-offset: -3px; }
button.tavu-card-link { background: none; border: none; box-shadow: none; padding: 0;
                        margin: 0; min-width: 0; min-height: 0; }
button.tavu-card-link:focus-visible { outline: 2px solid #3584e4; outline-offset: 0; }
)";

void addCardStyle(GdkDisplay* display) {
    static bool added = false;
    if (std::exchange(added, true))
        return;
    const GObjectPtr<GtkCssProvider> provider(gtk_css_provider_new());
    gtk_css_provider_load_from_data(provider.get(), kCardStyle, -1);
    gtk_style_context_add_provider_for_display(display, GTK_STYLE_PROVIDER(provider.get()),
                                               GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

GObjectPtr<GMenuModel> widgetMenu() {
    GMenu* menu = g_menu_new();
    const auto section = [menu](std::initializer_list<std::pair<const char*, const char*>> items) {
        const GObjectPtr<GMenu> part(g_menu_new());
        for (const auto& [label, action] : items)
            g_menu_append(part.get(), label, action);
        g_menu_append_section(menu, nullptr, G_MENU_MODEL(part.get()));
    };
    section({{"刷新", "widget.refresh"}, {"打开朗序", "widget.open-app"}});
    section({{"添加小组件…", "widget.add"}, {"移除此小组件", "widget.remove"}});
    section({{"登录时启动", "widget.autostart"}, {"退出小组件", "widget.quit"}});
    return GObjectPtr<GMenuModel>(G_MENU_MODEL(menu));
}

// The text a screen reader reads for a card: its visible texts, private ones left out when
// hidden.
std::string accessibleText(const CardLayout& layout, bool redacted) {
    std::string text;
    for (const auto& part : layout.texts) {
        if (redacted && part.privacySensitive)
            continue;
        if (!text.empty())
            text += "，";
        text += part.text;
    }
    return text;
}

} // namespace

// One widget on the desktop: its window (owned by GTK; null once destroyed), its timeline and
// its requests. Answers of the provider reach it through a weak reference, so a widget that was
// removed meanwhile is never touched.
class WidgetHost::PlacedWidget : public std::enable_shared_from_this<PlacedWidget> {
  public:
    PlacedWidget(WidgetHost& host, const WidgetConfiguration& configuration,
                 std::optional<WidgetPosition> position)
        : host_(host), configuration_(configuration), position_(position) {
        // Until the first answer: the cached schedule (hidden as any entry when redacted).
        ScheduleProvider().getSnapshot(
            [this](ScheduleEntry cached) { before_ = std::move(cached); });
    }
    ~PlacedWidget() {
        connections_.disconnectAll();
        if (menu_)
            gtk_widget_unparent(menu_); // the menu closes before its window goes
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
        addCardStyle(gtk_widget_get_display(GTK_WIDGET(window_)));

        const CardLayout layout = layoutNow();
        area_ = GTK_WIDGET(g_object_new(GTK_TYPE_DRAWING_AREA, "accessible-role",
                                        GTK_ACCESSIBLE_ROLE_BUTTON, nullptr));
        gtk_drawing_area_set_content_width(GTK_DRAWING_AREA(area_), static_cast<int>(layout.width));
        gtk_drawing_area_set_content_height(GTK_DRAWING_AREA(area_),
                                            static_cast<int>(layout.height));
        // The area goes with the window, before this widget can.
        gtk_drawing_area_set_draw_func(
            GTK_DRAWING_AREA(area_),
            [](GtkDrawingArea*, cairo_t* cr, int, int, gpointer data) {
                const auto* widget = static_cast<const PlacedWidget*>(data);
                drawCard(cr, widget->layoutNow(), widget->host_.redacted_);
            },
            this, nullptr);
        gtk_widget_set_focusable(area_, TRUE);
        gtk_widget_add_css_class(area_, "tavu-card");
        gtk_widget_set_cursor_from_name(area_, "pointer");
        overlay_ = gtk_overlay_new();
        gtk_overlay_set_child(GTK_OVERLAY(overlay_), area_);
        gtk_window_set_child(window_, overlay_);
        addControllers();
        addActions();
        connections_.connect(
            window_, "destroy",
            +[](GtkWidget*, PlacedWidget* self) {
                if (self->menu_)
                    gtk_widget_unparent(std::exchange(self->menu_, nullptr));
                self->window_ = nullptr;
                self->area_ = nullptr;
                self->overlay_ = nullptr;
                self->linkButtons_.clear();
                self->wake_.cancel();
                if (self->closed_)
                    std::exchange(self->closed_, nullptr)();
            },
            this);
        refresh();
        DesktopLayer::keep(window_, position_, [weak = weak_from_this()](WidgetPosition moved) {
            if (const auto widget = weak.lock())
                widget->moved(moved);
        });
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
    const WidgetConfiguration& configuration() const { return configuration_; }
    std::optional<WidgetPosition> position() const { return position_; }
    const std::optional<Timeline>& timeline() const { return timeline_; }
    int timelinesReceived() const { return timelines_; }

    CardLayout layoutNow() const {
        const auto now = Clock::now();
        const auto entry = timeline_ ? tavu::dueEntry(*timeline_, now) : before_;
        const CardLayout layout =
            cardFor(configuration_, entry.value_or(ScheduleProvider().placeholder())).layout(now);
        return host_.redacted_ ? redactedLayout(layout) : layout;
    }

  private:
    void addControllers() {
        // Press and drag anywhere moves the widget; the window manager (or GDK without one)
        // takes the pointer from there. Seen first, so a drag that started on a link is a move.
        GtkGesture* drag = gtk_gesture_drag_new();
        gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(drag), GTK_PHASE_CAPTURE);
        connections_.connect(
            drag, "drag-update",
            +[](GtkGestureDrag* gesture, double dx, double dy, PlacedWidget* self) {
                self->dragged(gesture, dx, dy);
            },
            this);
        gtk_widget_add_controller(GTK_WIDGET(window_), GTK_EVENT_CONTROLLER(drag));

        GtkGesture* click = gtk_gesture_click_new();
        connections_.connect(
            click, "released",
            +[](GtkGestureClick*, int, double x, double y, PlacedWidget* self) {
                self->open(x, y);
            },
            this);
        gtk_widget_add_controller(area_, GTK_EVENT_CONTROLLER(click));

        GtkGesture* secondary = gtk_gesture_click_new();
        gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(secondary), GDK_BUTTON_SECONDARY);
        connections_.connect(
            secondary, "pressed",
            +[](GtkGestureClick*, int, double x, double y, PlacedWidget* self) {
                self->popupMenu(x, y);
            },
            this);
        gtk_widget_add_controller(overlay_, GTK_EVENT_CONTROLLER(secondary));

        GtkGesture* hold = gtk_gesture_long_press_new();
        gtk_gesture_single_set_touch_only(GTK_GESTURE_SINGLE(hold), TRUE);
        connections_.connect(
            hold, "pressed",
            +[](GtkGestureLongPress*, double x, double y, PlacedWidget* self) {
                self->popupMenu(x, y);
            },
            this);
        gtk_widget_add_controller(overlay_, GTK_EVENT_CONTROLLER(hold));

        GtkEventController* keys = gtk_event_controller_key_new();
        connections_.connect(
            keys, "key-pressed",
            +[](GtkEventControllerKey*, guint key, guint, GdkModifierType state,
                PlacedWidget* self) -> gboolean { return self->keyPressed(key, state); },
            this);
        gtk_widget_add_controller(GTK_WIDGET(window_), keys);
    }

    bool keyPressed(guint key, GdkModifierType state) {
        const bool menuKey =
            key == GDK_KEY_Menu || (key == GDK_KEY_F10 && (state & GDK_SHIFT_MASK) != 0);
        if (menuKey) {
            GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(window_));
            graphene_rect_t bounds{};
            if (!focus || !gtk_widget_compute_bounds(focus, overlay_, &bounds))
                graphene_rect_init(&bounds, 0, 0, 0, 0);
            popupMenu(bounds.origin.x + bounds.size.width / 2,
                      bounds.origin.y + bounds.size.height / 2);
            return true;
        }
        const bool activate = key == GDK_KEY_Return || key == GDK_KEY_KP_Enter ||
                              key == GDK_KEY_space || key == GDK_KEY_ISO_Enter;
        if (activate && gtk_root_get_focus(GTK_ROOT(window_)) == area_) {
            openAppUrl(std::string(configuration_.url));
            return true;
        }
        return false;
    }

    void dragged(GtkGestureDrag* gesture, double dx, double dy) {
        double startX = 0, startY = 0;
        gtk_gesture_drag_get_start_point(gesture, &startX, &startY);
        if (!gtk_drag_check_threshold(GTK_WIDGET(window_), 0, 0, static_cast<int>(dx),
                                      static_cast<int>(dy)))
            return;
        // Claimed: the click on the card or a link under the pointer is cancelled, not opened.
        gtk_gesture_set_state(GTK_GESTURE(gesture), GTK_EVENT_SEQUENCE_CLAIMED);
        GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window_));
        double offsetX = 0, offsetY = 0;
        gtk_native_get_surface_transform(GTK_NATIVE(window_), &offsetX, &offsetY);
        gdk_toplevel_begin_move(
            GDK_TOPLEVEL(surface), gtk_gesture_get_device(GTK_GESTURE(gesture)),
            static_cast<int>(gtk_gesture_single_get_current_button(GTK_GESTURE_SINGLE(gesture))),
            startX + offsetX, startY + offsetY,
            gtk_event_controller_get_current_event_time(GTK_EVENT_CONTROLLER(gesture)));
        gtk_event_controller_reset(GTK_EVENT_CONTROLLER(gesture));
    }

    void moved(WidgetPosition position) {
        if (position_ == position)
            return;
        position_ = position;
        host_.storeSoon();
    }

    void addActions() {
        static const GActionEntry entries[] = {
            {"refresh",
             [](GSimpleAction*, GVariant*, gpointer self) {
                 static_cast<PlacedWidget*>(self)->host_.reloadAllTimelines();
             },
             nullptr,
             nullptr,
             nullptr,
             {}},
            {"open-app",
             [](GSimpleAction*, GVariant*, gpointer) { openApp(); },
             nullptr,
             nullptr,
             nullptr,
             {}},
            {"add",
             [](GSimpleAction*, GVariant*, gpointer self) {
                 static_cast<PlacedWidget*>(self)->host_.showGallery();
             },
             nullptr,
             nullptr,
             nullptr,
             {}},
            {"remove",
             [](GSimpleAction*, GVariant*, gpointer self) {
                 if (GtkWindow* window = static_cast<PlacedWidget*>(self)->window_)
                     gtk_window_destroy(window);
             },
             nullptr,
             nullptr,
             nullptr,
             {}},
            {"autostart",
             nullptr,
             nullptr,
             "false",
             [](GSimpleAction* action, GVariant* value, gpointer) {
                 const auto program = packageProgram("tavu-widgets");
                 if (program && Autostart::setEnabled(g_variant_get_boolean(value), *program))
                     g_simple_action_set_state(action, value);
             },
             {}},
            {"quit",
             [](GSimpleAction*, GVariant*, gpointer self) {
                 static_cast<PlacedWidget*>(self)->host_.quit();
             },
             nullptr,
             nullptr,
             nullptr,
             {}},
        };
        // The actions belong to the window (its menu is the only way to them): they go with it.
        const GObjectPtr<GSimpleActionGroup> actions(g_simple_action_group_new());
        g_action_map_add_action_entries(G_ACTION_MAP(actions.get()), entries, G_N_ELEMENTS(entries),
                                        this);
        gtk_widget_insert_action_group(GTK_WIDGET(window_), "widget",
                                       G_ACTION_GROUP(actions.get()));
        actions_ = G_ACTION_GROUP(actions.get());
        showAutostart();
    }

    void showAutostart() {
        GAction* autostart = g_action_map_lookup_action(G_ACTION_MAP(actions_), "autostart");
        g_simple_action_set_state(G_SIMPLE_ACTION(autostart),
                                  g_variant_new_boolean(Autostart::enabled()));
    }

    void popupMenu(double x, double y) {
        if (!overlay_)
            return;
        showAutostart(); // another widget's menu, or the user, may have changed it
        if (!menu_) {
            menu_ = gtk_popover_menu_new_from_model(widgetMenu().get());
            gtk_popover_set_has_arrow(GTK_POPOVER(menu_), FALSE);
            gtk_widget_set_parent(menu_, overlay_);
        }
        const GdkRectangle at{static_cast<int>(x), static_cast<int>(y), 1, 1};
        gtk_popover_set_pointing_to(GTK_POPOVER(menu_), &at);
        gtk_popover_popup(GTK_POPOVER(menu_));
        // The keys go to the window's focus: into the menu with it (its first item), so that the
        // arrows and Enter work in it; it goes back to the card when the menu closes.
        gtk_widget_grab_focus(menu_);
    }

    // Draws anew and brings the links and the accessible text up to date.
    void refresh() {
        if (!area_)
            return;
        const CardLayout layout = layoutNow();
        gtk_widget_queue_draw(area_);
        shownDate_ =
            timeline_ ? tavu::dueEntry(*timeline_, Clock::now()).value().date : Clock::time_point{};
        const std::string name(configuration_.displayName);
        const std::string text = accessibleText(layout, host_.redacted_);
        gtk_accessible_update_property(GTK_ACCESSIBLE(area_), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                       name.c_str(), GTK_ACCESSIBLE_PROPERTY_DESCRIPTION,
                                       text.c_str(), -1);
        updateLinks(layout);
    }

    // One focusable button over each link of the card, for the keyboard and screen readers;
    // the card draws what they show.
    void updateLinks(const CardLayout& layout) {
        std::vector<std::string> urls;
        for (const auto& link : layout.links)
            urls.push_back(link.url);
        if (urls == linkUrls_)
            return;
        for (GtkWidget* button : linkButtons_)
            gtk_overlay_remove_overlay(GTK_OVERLAY(overlay_), button);
        linkButtons_.clear();
        linkUrls_ = urls;
        for (const auto& link : layout.links) {
            GtkWidget* button = gtk_button_new();
            gtk_widget_add_css_class(button, "tavu-card-link");
            gtk_widget_set_halign(button, GTK_ALIGN_START);
            gtk_widget_set_valign(button, GTK_ALIGN_START);
            gtk_widget_set_margin_start(button, static_cast<int>(link.frame.x));
            gtk_widget_set_margin_top(button, static_cast<int>(link.frame.y));
            gtk_widget_set_size_request(button, static_cast<int>(link.frame.width),
                                        static_cast<int>(link.frame.height));
            std::string label = link.url;
            for (const auto& text : layout.texts)
                if (text.frame.x == link.frame.x && text.frame.y == link.frame.y)
                    label = text.text;
            gtk_accessible_update_property(GTK_ACCESSIBLE(button), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                           label.c_str(), -1);
            g_object_set_data_full(G_OBJECT(button), "tavu-url", g_strdup(link.url.c_str()),
                                   g_free);
            connectSignal(
                button, "clicked",
                +[](GtkButton* clicked, gpointer) {
                    openAppUrl(
                        static_cast<const char*>(g_object_get_data(G_OBJECT(clicked), "tavu-url")));
                },
                nullptr);
            gtk_overlay_add_overlay(GTK_OVERLAY(overlay_), button);
            linkButtons_.push_back(button);
        }
    }

    void receive(Timeline received) {
        requesting_ = false;
        timeline_ = std::move(received);
        ++timelines_;
        refresh();
        scheduleWake();
        if (std::exchange(reloadWanted_, false))
            requestTimeline();
    }

    // Wakes at the next entry's date (to show it) or the reload instant, whichever comes
    // first, checking the wall clock at least once a minute: a suspend or a change of the clock
    // delays neither by more than that.
    void scheduleWake() {
        if (!timeline_ || !window_)
            return;
        const auto now = Clock::now();
        const auto due = nextWake(*timeline_, now);
        wake_.start(wakeDelay(due, now), [this, due] {
            const auto woken = Clock::now();
            if (woken >= due && reloadIsDue(*timeline_, woken)) {
                refresh();
                requestTimeline();
                return;
            }
            if (tavu::dueEntry(*timeline_, woken)->date != shownDate_)
                refresh();
            scheduleWake();
        });
    }

    WidgetHost& host_;
    const WidgetConfiguration& configuration_;
    std::optional<WidgetPosition> position_;
    std::optional<ScheduleEntry> before_; // shown until the first timeline
    GtkWindow* window_ = nullptr;
    GtkWidget* overlay_ = nullptr;
    GtkWidget* area_ = nullptr;
    GtkWidget* menu_ = nullptr;       // a child of the overlay, unparented before it goes
    GActionGroup* actions_ = nullptr; // the window's
    std::vector<GtkWidget*> linkButtons_;
    std::vector<std::string> linkUrls_;
    Clock::time_point shownDate_;
    std::function<void()> closed_;
    std::optional<Timeline> timeline_;
    int timelines_ = 0;
    bool requesting_ = false;
    bool reloadWanted_ = false;
    Timeout wake_;
    SignalConnections connections_;
};

WidgetHost::WidgetHost(GtkApplication* application, const Options& options)
    : application_(application), redacted_(options.redacted), persistent_(options.widgets.empty()),
      placementsFile_(placementsFile()) {
    if (persistent_) {
        for (const auto& placement : loadPlacements(placementsFile_))
            place(*TaVuWidgets::find(placement.kind), placement.position);
    } else {
        for (const WidgetConfiguration* configuration : options.widgets)
            place(*configuration, std::nullopt);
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
    if (options.gallery || widgets_.empty())
        showGallery();
}

WidgetHost::~WidgetHost() {
    // A change not yet written (the last widget closed just before the program ends) is kept.
    if (storeWanted_)
        storeNow();
    quitting_ = true;
    connections_.disconnectAll();
    if (monitor_)
        g_file_monitor_cancel(monitor_.get());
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
    if (!widget.timeline())
        return std::nullopt;
    return tavu::dueEntry(*widget.timeline(), Clock::now());
}
CardLayout WidgetHost::shownLayout(const PlacedWidget& widget) {
    return widget.layoutNow();
}
int WidgetHost::timelinesReceived(const PlacedWidget& widget) {
    return widget.timelinesReceived();
}
void WidgetHost::click(PlacedWidget& widget, double x, double y) {
    widget.open(x, y);
}

} // namespace tavu
