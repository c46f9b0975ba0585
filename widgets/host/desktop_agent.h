#pragma once

#include "main_loop.h"
#include "widget_placements.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtk/gtk.h>

namespace tavu {

// Under Wayland no client can place its windows or keep them below others; the desktop's own
// shell can. The package ships a helper for each desktop that allows one — a GNOME Shell
// extension, a KWin script — which runs inside the compositor and speaks to us on the session
// bus, on the application's object, interface kInterface:
//   Placement(s title, s workAreas) → (b ours, b placed, i x, i y)
//       a window of ours has appeared: is it a widget, and where does it go? The work areas are
//       JSON, [[x, y, width, height], ...] in the compositor's coordinates, one per monitor.
//   Moved(s title, i x, i y)       the user (or the desktop) has moved a widget
//   WorkAreas(s workAreas)         the monitors or panels have changed
//   signal Move(s title, i x, i y) we ask the helper to move a widget
// A window is named by its title, unique among our windows. Only the compositor's own bus
// connection — the owner of org.gnome.Shell or org.kde.KWin — is heard.
// Besides, on KDE Plasma it loads the KWin script into KWin, and on GNOME it tells the user once
// how to turn the extension on when it is off.
class DesktopAgent {
  public:
    static constexpr const char* kInterface = "app.tavu.TaVu.Widgets.DesktopLayer";
    static constexpr const char* kExtension = "tavu-widgets@tavu.app";
    static constexpr const char* kKWinScript = "tavu-widgets";

    // `workAreasChanged` runs when the helper reports new work areas.
    DesktopAgent(GApplication* application, std::function<void()> workAreasChanged);
    ~DesktopAgent();
    DesktopAgent(const DesktopAgent&) = delete;
    DesktopAgent& operator=(const DesktopAgent&) = delete;

    // The agent of this process, if one is serving (the widget host's).
    static DesktopAgent* current();

    // Serves `window` until it is destroyed: `place` answers where it goes (asked each time the
    // helper meets the window, after the work areas are known), `moved` hears where it went.
    void keep(GtkWindow* window, std::function<std::optional<WidgetPosition>()> place,
              std::function<void(WidgetPosition)> moved);
    // Asks the helper to move a kept window.
    void move(GtkWindow* window, WidgetPosition position);
    // The work areas the helper last reported; none before it has spoken.
    const std::vector<ScreenArea>& workAreas() const { return workAreas_; }

  private:
    struct Kept;
    struct Registration;
    Kept* find(const std::string& title);
    void call(GDBusMethodInvocation* invocation);
    void answer(GDBusMethodInvocation* invocation);
    void updateWorkAreas(const char* json);
    void loadKWinScript(int attempt = 0);
    void hintAboutExtension();

    std::function<void()> workAreasChanged_;
    std::vector<std::unique_ptr<Kept>> kept_;
    std::vector<ScreenArea> workAreas_;
    std::string helper_; // the bus name of the helper last heard
    std::unique_ptr<Registration> registration_;
    Timeout kwinAgain_;
    OwnedTasks tasks_; // answers of the bus, dropped once the agent is gone
};

} // namespace tavu
