#include "placed_widget.h"

#include "autostart.h"
#include "external_links.h"
#include "gobject_ptr.h"
#include "widget_host.h"

namespace tavu {
namespace {

// The menu's actions; `self` is the widget whose window the action belongs to.
PlacedWidget& widgetOf(gpointer self) {
    return *static_cast<PlacedWidget*>(self);
}

void autostartAction(GSimpleAction* action, GVariant* value, gpointer) {
    if (Autostart::setWidgetsEnabled(g_variant_get_boolean(value)))
        g_simple_action_set_state(action, value);
}

} // namespace

void PlacedWidget::show(GtkApplication* application, std::function<void()> closed) {
    card_.emplace(application, configuration_, host_.redacted(), host_.layer(),
                  CardWindow::Events{.layout = [this] { return layoutNow(); },
                                     .open = [](const std::string& url) { openAppUrl(url); },
                                     // Another widget's menu, or the user, may have changed
                                     // whether the widgets start at login.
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
    host_.layer().keep(
        shown, [this] { return position_ = placeOnScreen(position_); },
        [this](WidgetPosition moved) { this->moved(moved); });
    gtk_window_present(shown);
}

CardLayout PlacedWidget::layoutNow() const {
    return host_.layoutOf(configuration_);
}

void PlacedWidget::refresh() {
    if (card_)
        card_->refresh();
}

void PlacedWidget::click(double x, double y) const {
    if (card_)
        card_->click(x, y);
}

std::optional<ScreenArea> PlacedWidget::area() const {
    if (!window() || !position_ || removalPending_)
        return std::nullopt;
    const auto [width, height] = pixelSize();
    return ScreenArea{position_->x, position_->y, width, height};
}

void PlacedWidget::keepOnScreen() {
    GtkWindow* shown = window();
    if (!shown || !position_)
        return;
    const auto [width, height] = pixelSize();
    const WidgetPosition inside =
        clampedToAreas(*position_, width, height, host_.layer().workAreas(shown));
    if (inside != *position_)
        host_.layer().move(shown, inside); // reported back as a move
}

void PlacedWidget::removeWithUndo() {
    if (!card_ || removalPending_)
        return;
    removalPending_ = true;
    placeBeforeRemoval_ = position_; // the window manager may move the smaller bar
    host_.placementsChanged();
    card_->showRemoved();
    undo_.start(WidgetHost::undoTime, [this] {
        if (GtkWindow* shown = window())
            gtk_window_destroy(shown); // for good
    });
}

void PlacedWidget::undoRemoval() {
    if (!card_ || !removalPending_)
        return;
    undo_.cancel();
    removalPending_ = false;
    card_->showCard();
    if (placeBeforeRemoval_ && placeBeforeRemoval_ != position_)
        host_.layer().move(card_->window(), *placeBeforeRemoval_);
    host_.placementsChanged();
}

std::pair<int, int> PlacedWidget::pixelSize() const {
    const auto [width, height] = cardSize(configuration_.small);
    const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window()));
    return {static_cast<int>(width) * scale, static_cast<int>(height) * scale};
}

// Where the window goes: its stored place brought onto the visible work areas, or without one
// the first free place at the top right of the first work area.
std::optional<WidgetPosition>
PlacedWidget::placeOnScreen(std::optional<WidgetPosition> stored) const {
    const auto areas = host_.layer().workAreas(window());
    if (areas.empty())
        return stored; // the display places windows itself
    const auto [width, height] = pixelSize();
    if (stored)
        return clampedToAreas(*stored, width, height, areas);
    std::vector<ScreenArea> taken;
    for (const auto& widget : host_.widgets())
        if (widget.get() != this)
            if (const auto occupied = widget->area())
                taken.push_back(*occupied);
    return freePlace(areas.front(), width, height, taken);
}

void PlacedWidget::moved(WidgetPosition position) {
    if (position_ == position)
        return;
    position_ = position;
    host_.placementsChanged();
}

void PlacedWidget::addActions() {
    // Chosen from the menu, or its state set: the same.
    constexpr auto reminderChosen = +[](GSimpleAction* action, GVariant* value, gpointer self) {
        widgetOf(self).host_.setReminderMinutes(g_variant_get_int32(value));
        g_simple_action_set_state(action, value);
    };
    static const GActionEntry entries[] = {
        {"refresh",
         +[](GSimpleAction*, GVariant*, gpointer self) {
             widgetOf(self).host_.reloadAllTimelines();
         },
         nullptr,
         nullptr,
         nullptr,
         {}},
        {"open-app",
         +[](GSimpleAction*, GVariant*, gpointer) { openApp(); },
         nullptr,
         nullptr,
         nullptr,
         {}},
        {"add",
         +[](GSimpleAction*, GVariant*, gpointer self) { widgetOf(self).host_.showGallery(); },
         nullptr,
         nullptr,
         nullptr,
         {}},
        {"remove",
         +[](GSimpleAction*, GVariant*, gpointer self) {
             // After the menu has closed: the card changes under it.
             auto* widget = &widgetOf(self);
             widget->tasks_.post([widget] { widget->removeWithUndo(); });
         },
         nullptr,
         nullptr,
         nullptr,
         {}},
        {"autostart", nullptr, nullptr, "false", autostartAction, {}},
        {"reminder", reminderChosen, "i", "10", reminderChosen, {}},
        {"quit",
         +[](GSimpleAction*, GVariant*, gpointer self) { widgetOf(self).host_.quit(); },
         nullptr,
         nullptr,
         nullptr,
         {}},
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

void PlacedWidget::showStates() {
    if (!window())
        return;
    g_simple_action_set_state(autostart_, g_variant_new_boolean(Autostart::enabled()));
    g_simple_action_set_state(reminder_, g_variant_new_int32(host_.reminderMinutes()));
}

} // namespace tavu
