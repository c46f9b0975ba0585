#pragma once

#include "desktop_layer.h"
#include "gobject_ptr.h"
#include "signal_connections.h"
#include "widget_card.h"
#include "widget_kinds.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtk/gtk.h>

namespace tavu {

// The text a screen reader reads for a card: its visible texts joined by "，", private ones
// left out when hidden.
std::string accessibleText(const CardLayout& layout, bool redacted);

// A widget's window: the card drawn as `layout` gives it now, a focusable button over each link
// (for the keyboard and screen readers), the card's accessible name and text, press-and-drag
// anywhere to move the window, a click or Enter to open, and the widget's menu (right-click,
// long-press, the Menu key or Shift+F10) over the window's "widget" actions. The window is owned
// by GTK; it is destroyed with this object, and `destroyed` runs when anyone else destroys it.
class CardWindow {
  public:
    struct Events {
        std::function<CardLayout()> layout; // the card to draw now (redacted when it must be)
        std::function<void(const std::string& url)> open;
        std::function<void()> menuOpening; // before the menu shows
        std::function<void()> undo;        // 撤销 of the removal bar
        std::function<void()> destroyed;
    };

    // `redacted` is the host's, read at each drawing: the setting may change while it shows.
    // `layer` moves the window while it is dragged, where the window moves itself.
    CardWindow(GtkApplication* application, const WidgetConfiguration& configuration,
               const bool& redacted, DesktopLayer& layer, Events events);
    ~CardWindow();
    CardWindow(const CardWindow&) = delete;
    CardWindow& operator=(const CardWindow&) = delete;

    // Null once destroyed.
    GtkWindow* window() const { return window_; }
    // Lays the card out anew and draws it; brings the links and the accessible text up to date.
    void refresh();
    // Opens what a click at (x, y) on the card points to.
    void click(double x, double y) const;
    void popupMenu(double x, double y);
    // The card gives way to a bar "已移除小组件" with 撤销 (the window shrinks to it), and back.
    void showRemoved();
    void showCard();

  private:
    GtkWidget* newRemovedBar();
    void addControllers();
    bool keyPressed(guint key, GdkModifierType state);
    void dragged(GtkGestureDrag* gesture, double dx, double dy);
    void updateLinks(const CardLayout& layout);
    void windowDestroyed();

    const WidgetConfiguration& configuration_;
    const bool& redacted_;
    DesktopLayer& layer_;
    Events events_;
    CardLayout layout_;                 // what is drawn, laid out at the last refresh
    std::optional<bool> drawnRedacted_; // whether it is drawn redacted; unset before a refresh
    GtkWindow* window_ = nullptr;
    GtkWidget* stack_ = nullptr;
    GtkWidget* overlay_ = nullptr;
    GtkWidget* undoButton_ = nullptr;
    GtkWidget* area_ = nullptr;
    GObjectPtr<GtkWidget> menu_; // our reference: unparented before the overlay goes
    bool dragging_ = false;      // the window follows the pointer itself
    std::vector<GtkWidget*> linkButtons_;
    std::vector<std::string> linkUrls_;
    SignalConnections connections_;
};

} // namespace tavu
