/*
 * Builds the GTK window of one widget and turns pointer, touch and keyboard input on it into calls
 * of the host's `Events` and of the desktop layer. The window holds a stack of two pages: an
 * overlay with the drawn card, its link buttons and the menu, and the removal bar. refresh() asks
 * the host for a layout and compares it with the one drawn; a change is copied into `layout_`,
 * which the area reads by reference, and then into the accessible text and the link buttons. The
 * widget pointers are borrowed from GTK: when the window goes they become null, and the public
 * methods that would touch them return early.
 */
#include "card_window.h"

#include "card_area.h"
#include "desktop_layer.h"
#include "timeline_display.h"

#include <algorithm>

extern "C" void tavu_widget_resources_register_resource(void);

namespace tavu {
namespace {

// The menu and the style are resources of the host, registered with the first window.
void registerResources() {
    // The comma expression gives the static a value, so the registration runs once, however many
    // windows are made. It must come before the style and the menu are loaded by their resource
    // paths.
    static const bool registered = (tavu_widget_resources_register_resource(), true);
    (void)registered;
}

void addCardStyle(GdkDisplay* display) {
    // One flag for the process: later windows return at once, so the display does not gather a
    // copy of the provider for each window.
    static bool added = false;
    if (std::exchange(added, true))
        return;
    // Our reference ends with this function; the display holds its own once the provider is added.
    const GObjectPtr<GtkCssProvider> provider(gtk_css_provider_new());
    gtk_css_provider_load_from_resource(provider.get(), "/app/tavu/widgets/card.css");
    gtk_style_context_add_provider_for_display(display, GTK_STYLE_PROVIDER(provider.get()),
                                               GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

GtkWidget* newMenu() {
    const GObjectPtr<GtkBuilder> builder(
        gtk_builder_new_from_resource("/app/tavu/widgets/widget_menu.ui"));
    // The builder owns the model and goes at the end of this function; the popover has taken its
    // own reference by then.
    GMenuModel* model = G_MENU_MODEL(gtk_builder_get_object(builder.get(), "widget-menu"));
    GtkWidget* menu = gtk_popover_menu_new_from_model(model);
    gtk_popover_set_has_arrow(GTK_POPOVER(menu), FALSE);
    return menu;
}

} // namespace

std::string accessibleText(const CardLayout& layout, bool redacted) {
    std::string text;
    for (const auto& part : layout.texts) {
        if (redacted && part.privacySensitive)
            continue;
        // The separator goes before a part, and only after some text, so a part left out leaves no
        // stray comma: "A", private "B", "C" give "A，C" when redacted, and private "A", "B" give
        // just "B".
        if (!text.empty())
            text += "，";
        text += part.text;
    }
    return text;
}

// `configuration`, `redacted` and `layer` are kept as references and must outlive this object.
// `layout` and `open` in `events` are called unchecked and must be set; the other three may be
// empty. The constructor neither presents the window nor sets up the links and the accessible
// text: the first refresh() does the latter.
CardWindow::CardWindow(GtkApplication* application, const WidgetConfiguration& configuration,
                       const bool& redacted, DesktopLayer& layer, Events events)
    : configuration_(configuration), redacted_(redacted), layer_(layer),
      events_(std::move(events)) {
    registerResources();
    window_ = GTK_WINDOW(gtk_application_window_new(application));
    const std::string title(configuration_.displayName);
    gtk_window_set_title(window_, title.c_str());
    gtk_window_set_decorated(window_, FALSE);
    gtk_window_set_resizable(window_, FALSE);
    addCardStyle(gtk_widget_get_display(GTK_WIDGET(window_)));

    // Filled before the area is made, since the area takes its size from the layout.
    layout_ = events_.layout();
    // The area goes with the window, before this object can.
    area_ = newCardArea(layout_, redacted_);
    // The card needs the focus for Enter and Space to open it (keyPressed), and showCard gives it
    // back.
    gtk_widget_set_focusable(area_, TRUE);
    gtk_widget_add_css_class(area_, "tavu-card");
    gtk_widget_set_cursor_from_name(area_, "pointer");
    overlay_ = gtk_overlay_new();
    gtk_overlay_set_child(GTK_OVERLAY(overlay_), area_);
    stack_ = gtk_stack_new();
    // The window takes the size of the page shown: the card, or the small removal bar.
    gtk_stack_set_hhomogeneous(GTK_STACK(stack_), FALSE);
    gtk_stack_set_vhomogeneous(GTK_STACK(stack_), FALSE);
    gtk_stack_add_named(GTK_STACK(stack_), overlay_, "card");
    gtk_stack_add_named(GTK_STACK(stack_), newRemovedBar(), "removed");
    gtk_stack_set_visible_child(GTK_STACK(stack_), overlay_);
    gtk_window_set_child(window_, stack_);
    addControllers();
    connections_.connect(
        window_, "destroy", +[](GtkWidget*, CardWindow* self) { self->windowDestroyed(); }, this);
}

CardWindow::~CardWindow() {
    // Disconnected first, so that destroying the window below does not come back through
    // windowDestroyed and run `destroyed`: that callback is for a window destroyed by someone
    // else.
    connections_.disconnectAll();
    if (menu_ && gtk_widget_get_parent(menu_.get()))
        gtk_widget_unparent(menu_.get()); // the menu closes before its window goes
    if (window_)
        gtk_window_destroy(window_);
}

GtkWidget* CardWindow::newRemovedBar() {
    GtkWidget* bar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
    gtk_widget_add_css_class(bar, "tavu-removed-bar");
    GtkWidget* text = gtk_label_new("已移除小组件");
    gtk_widget_set_hexpand(text, TRUE);
    gtk_label_set_xalign(GTK_LABEL(text), 0);
    gtk_box_append(GTK_BOX(bar), text);
    undoButton_ = gtk_button_new_with_mnemonic("撤销(_U)");
    // Heard as its word alone, not with the mnemonic's marks.
    gtk_accessible_update_property(GTK_ACCESSIBLE(undoButton_), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                   "撤销", -1);
    connections_.connect(
        undoButton_, "clicked",
        +[](GtkButton*, CardWindow* self) {
            // The click only tells the host; the card returns when showCard is called.
            if (self->events_.undo)
                self->events_.undo();
        },
        this);
    gtk_box_append(GTK_BOX(bar), undoButton_);
    return bar;
}

void CardWindow::showRemoved() {
    if (!stack_)
        return;
    // The menu hangs from the card's page, so it is closed before that page is hidden.
    if (menu_ && gtk_widget_get_visible(menu_.get()))
        gtk_popover_popdown(GTK_POPOVER(menu_.get()));
    gtk_stack_set_visible_child_name(GTK_STACK(stack_), "removed");
    // After the switch, so that the button taking the focus is on the page shown.
    gtk_widget_grab_focus(undoButton_);
}

void CardWindow::showCard() {
    if (!stack_)
        return;
    gtk_stack_set_visible_child_name(GTK_STACK(stack_), "card");
    gtk_widget_grab_focus(area_);
}

void CardWindow::windowDestroyed() {
    // The popover was parented by hand, so it is taken off by hand while the overlay still exists.
    if (menu_ && gtk_widget_get_parent(menu_.get()))
        gtk_widget_unparent(menu_.get());
    window_ = nullptr;
    area_ = nullptr;
    overlay_ = nullptr;
    stack_ = nullptr;
    undoButton_ = nullptr;
    linkButtons_.clear();
    // The callback is moved out before it runs: it runs at most once, and it may delete this
    // object, as nothing here touches a member afterwards.
    if (events_.destroyed)
        std::exchange(events_.destroyed, nullptr)();
}

void CardWindow::addControllers() {
    // Press and drag anywhere moves the widget (the window itself, or the window manager). Seen
    // first, so a drag that started on a link is a move.
    GtkGesture* drag = gtk_gesture_drag_new();
    gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(drag), GTK_PHASE_CAPTURE);
    connections_.connect(
        drag, "drag-update",
        +[](GtkGestureDrag* gesture, double dx, double dy, CardWindow* self) {
            self->dragged(gesture, dx, dy);
        },
        this);
    connections_.connect(
        drag, "drag-end",
        +[](GtkGestureDrag*, double, double, CardWindow* self) {
            // A drag's end also arrives for a press that never passed the threshold or that the
            // window manager took over; only a drag the layer accepted is ended in it.
            if (std::exchange(self->dragging_, false))
                self->layer_.endDrag(self->window_);
        },
        this);
    gtk_widget_add_controller(GTK_WIDGET(window_), GTK_EVENT_CONTROLLER(drag));

    GtkGesture* click = gtk_gesture_click_new();
    connections_.connect(
        click, "released",
        +[](GtkGestureClick*, int, double x, double y, CardWindow* self) { self->click(x, y); },
        this);
    // On the area and not the overlay: a click on a link button is left to that button's own
    // handler.
    gtk_widget_add_controller(area_, GTK_EVENT_CONTROLLER(click));

    GtkGesture* secondary = gtk_gesture_click_new();
    gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(secondary), GDK_BUTTON_SECONDARY);
    connections_.connect(
        secondary, "pressed",
        +[](GtkGestureClick*, int, double x, double y, CardWindow* self) { self->popupMenu(x, y); },
        this);
    // On the overlay, so the menu opens over the link buttons as well as over the card.
    gtk_widget_add_controller(overlay_, GTK_EVENT_CONTROLLER(secondary));

    GtkGesture* hold = gtk_gesture_long_press_new();
    gtk_gesture_single_set_touch_only(GTK_GESTURE_SINGLE(hold), TRUE);
    connections_.connect(
        hold, "pressed",
        +[](GtkGestureLongPress*, double x, double y, CardWindow* self) { self->popupMenu(x, y); },
        this);
    gtk_widget_add_controller(overlay_, GTK_EVENT_CONTROLLER(hold));

    GtkEventController* keys = gtk_event_controller_key_new();
    connections_.connect(
        keys, "key-pressed",
        +[](GtkEventControllerKey*, guint key, guint, GdkModifierType state,
            CardWindow* self) -> gboolean { return self->keyPressed(key, state); },
        this);
    // Keys reach the window after the focused widget has had them, so Enter on a link button opens
    // that link and does not get to keyPressed.
    gtk_widget_add_controller(GTK_WIDGET(window_), keys);
}

bool CardWindow::keyPressed(guint key, GdkModifierType state) {
    const bool menuKey =
        key == GDK_KEY_Menu || (key == GDK_KEY_F10 && (state & GDK_SHIFT_MASK) != 0);
    if (menuKey) {
        GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(window_));
        graphene_rect_t bounds{};
        // The menu points at the middle of the focused widget: a link at (16, 40) of 100 by 20
        // gives (66, 50). With no focus, or bounds that cannot be computed, it points at the
        // card's top left corner.
        if (!focus || !gtk_widget_compute_bounds(focus, overlay_, &bounds))
            graphene_rect_init(&bounds, 0, 0, 0, 0);
        popupMenu(bounds.origin.x + bounds.size.width / 2,
                  bounds.origin.y + bounds.size.height / 2);
        return true;
    }
    const bool activate = key == GDK_KEY_Return || key == GDK_KEY_KP_Enter ||
                          key == GDK_KEY_space || key == GDK_KEY_ISO_Enter;
    // Only with the focus on the card itself; otherwise the key is reported as not handled and
    // goes on.
    if (activate && gtk_root_get_focus(GTK_ROOT(window_)) == area_) {
        events_.open(std::string(configuration_.url));
        return true;
    }
    return false;
}

void CardWindow::dragged(GtkGestureDrag* gesture, double dx, double dy) {
    if (dragging_) {
        layer_.dragUpdate(window_);
        return;
    }
    // `dx` and `dy` are already distances from the press, so the start is given as (0, 0). Below
    // the toolkit's threshold nothing is claimed and the press can still become a click.
    if (!gtk_drag_check_threshold(GTK_WIDGET(window_), 0, 0, static_cast<int>(dx),
                                  static_cast<int>(dy)))
        return;
    // Claimed: the click on the card or a link under the pointer is cancelled, not opened.
    gtk_gesture_set_state(GTK_GESTURE(gesture), GTK_EVENT_SEQUENCE_CLAIMED);
    if (layer_.beginDrag(window_, dx, dy)) {
        dragging_ = true;
        layer_.dragUpdate(window_);
        return;
    }
    // The window manager (or GDK without one) takes the pointer from here.
    double startX = 0, startY = 0;
    gtk_gesture_drag_get_start_point(gesture, &startX, &startY);
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window_));
    double offsetX = 0, offsetY = 0;
    // The gesture's point is in the window widget's coordinates, while the move wants the
    // surface's: a press at (20, 30) with an offset of (14, 12) is passed as (34, 42).
    gtk_native_get_surface_transform(GTK_NATIVE(window_), &offsetX, &offsetY);
    gdk_toplevel_begin_move(
        GDK_TOPLEVEL(surface), gtk_gesture_get_device(GTK_GESTURE(gesture)),
        static_cast<int>(gtk_gesture_single_get_current_button(GTK_GESTURE_SINGLE(gesture))),
        startX + offsetX, startY + offsetY,
        gtk_event_controller_get_current_event_time(GTK_EVENT_CONTROLLER(gesture)));
    // The gesture forgets the press, as its further motion belongs to the move just begun;
    // `dragging_` stays false, so endDrag is not called.
    gtk_event_controller_reset(GTK_EVENT_CONTROLLER(gesture));
}

void CardWindow::click(double x, double y) const {
    // The layout is asked for anew rather than taken from `layout_`, so the point is matched
    // against the card as it stands at the click.
    events_.open(urlAt(events_.layout(), configuration_.url, x, y));
}

void CardWindow::popupMenu(double x, double y) {
    if (!overlay_)
        return;
    if (events_.menuOpening)
        events_.menuOpening();
    // Made at the first use and kept for the later ones. (x, y) are in the overlay's coordinates,
    // as the overlay is the menu's parent.
    if (!menu_) {
        menu_ = retain(newMenu());
        gtk_widget_set_parent(menu_.get(), overlay_);
    }
    const GdkRectangle at{static_cast<int>(x), static_cast<int>(y), 1, 1};
    gtk_popover_set_pointing_to(GTK_POPOVER(menu_.get()), &at);
    gtk_popover_popup(GTK_POPOVER(menu_.get()));
    // The keys go to the window's focus: into the menu with it (its first item), so that the
    // arrows and Enter work in it; it goes back to the card when the menu closes.
    gtk_widget_grab_focus(menu_.get());
}

void CardWindow::refresh() {
    if (!area_)
        return;
    // `drawnRedacted_` is unset before the first refresh and so equals neither true nor false:
    // that refresh always goes through, even when the layout is the one from the constructor.
    CardLayout fresh = events_.layout();
    // The card drawn already: nothing to draw again or to tell a screen reader.
    if (drawnRedacted_ == redacted_ && fresh == layout_)
        return;
    // Assigned in place: the area holds a reference to this very member.
    layout_ = std::move(fresh);
    drawnRedacted_ = redacted_;
    const CardLayout& layout = layout_;
    gtk_widget_queue_draw(area_);
    const std::string name(configuration_.displayName);
    const std::string text = accessibleText(layout, redacted_);
    gtk_accessible_update_property(GTK_ACCESSIBLE(area_), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                   name.c_str(), GTK_ACCESSIBLE_PROPERTY_DESCRIPTION, text.c_str(),
                                   -1);
    updateLinks(layout);
}

// One focusable button over each link of the card, for the keyboard and screen readers; the
// card draws what they show.
void CardWindow::updateLinks(const CardLayout& layout) {
    std::vector<std::string> urls;
    for (const auto& link : layout.links)
        urls.push_back(link.url);
    if (urls == linkUrls_)
        return;
    for (GtkWidget* button : linkButtons_)
        gtk_overlay_remove_overlay(GTK_OVERLAY(overlay_), button);
    linkButtons_.clear();
    // `linkUrls_` and `linkButtons_` run in step, one entry per link in the layout's order; the
    // click handler finds the url by the button's index, so both must be rebuilt together.
    linkUrls_ = std::move(urls);
    for (const auto& link : layout.links) {
        GtkWidget* button = gtk_button_new();
        gtk_widget_add_css_class(button, "tavu-card-link");
        gtk_widget_set_halign(button, GTK_ALIGN_START);
        gtk_widget_set_valign(button, GTK_ALIGN_START);
        // With start alignment, the margins act as the button's position in the overlay; fractions
        // are cut off, so 16.6 becomes 16.
        gtk_widget_set_margin_start(button, static_cast<int>(link.frame.x));
        gtk_widget_set_margin_top(button, static_cast<int>(link.frame.y));
        gtk_widget_set_size_request(button, static_cast<int>(link.frame.width),
                                    static_cast<int>(link.frame.height));
        // A link is read out by the text whose frame starts at exactly the same corner, the last
        // such text if there are several, and by its url when there is none.
        std::string label = link.url;
        for (const auto& text : layout.texts)
            if (text.frame.x == link.frame.x && text.frame.y == link.frame.y)
                label = text.text;
        gtk_accessible_update_property(GTK_ACCESSIBLE(button), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                       label.c_str(), -1);
        connections_.connect(
            button, "clicked",
            +[](GtkButton* clicked, CardWindow* self) {
                const auto found = std::ranges::find(self->linkButtons_, GTK_WIDGET(clicked));
                if (found != self->linkButtons_.end())
                    self->events_.open(self->linkUrls_[found - self->linkButtons_.begin()]);
            },
            this);
        gtk_overlay_add_overlay(GTK_OVERLAY(overlay_), button);
        linkButtons_.push_back(button);
    }
}

} // namespace tavu
