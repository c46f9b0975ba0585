#pragma once

#include "card_window.h"
#include "desktop_layer.h"
#include "main_loop.h"
#include "widget_card.h"
#include "widget_kinds.h"
#include "widget_placements.h"

#include <functional>
#include <optional>

#include <gtk/gtk.h>

namespace tavu {

class WidgetHost;

// One widget on the desktop: its card window kept on the desktop's layer, its place, and its
// menu's actions (refresh, open the app, add, remove with a moment to undo, start at login,
// the reminders' lead, quit). The card is drawn from the host's timeline.
class PlacedWidget {
  public:
    PlacedWidget(WidgetHost& host, const WidgetConfiguration& configuration,
                 std::optional<WidgetPosition> position)
        : host_(host), configuration_(configuration), position_(position) {}
    PlacedWidget(const PlacedWidget&) = delete;
    PlacedWidget& operator=(const PlacedWidget&) = delete;

    // Shows the widget's window; `closed` runs when the window is destroyed by anyone else.
    void show(GtkApplication* application, std::function<void()> closed);

    // Null before show and once the window is destroyed.
    GtkWindow* window() const { return card_ ? card_->window() : nullptr; }
    const WidgetConfiguration& configuration() const { return configuration_; }
    std::optional<WidgetPosition> position() const { return position_; }
    // The card as it is drawn now.
    CardLayout layoutNow() const;
    // Lays the card out anew and draws it.
    void refresh();
    // What a click at (x, y) on the card opens.
    void click(double x, double y) const;

    // The area the window takes on the screen, once placed.
    std::optional<ScreenArea> area() const;
    // Brings the widget back onto the visible work areas (the monitors may have changed).
    void keepOnScreen();

    // Removed from the desktop at once; 撤销 brings it back within WidgetHost::undoTime.
    void removeWithUndo();
    void undoRemoval();
    bool removalPending() const { return removalPending_; }

  private:
    std::pair<int, int> pixelSize() const;
    std::optional<WidgetPosition> placeOnScreen(std::optional<WidgetPosition> stored) const;
    void moved(WidgetPosition position);
    void addActions();
    void showStates();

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

} // namespace tavu
