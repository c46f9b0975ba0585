#pragma once

#include "widget_placements.h"

#include <functional>
#include <optional>
#include <vector>

#include <gtk/gtk.h>

namespace tavu {

// Keeps a widget's window on the desktop's layer: a desktop window (below ordinary windows, on
// every workspace, out of the taskbar, the pager and the window switcher), at the position the
// user left it; its moves are reported. Under X11 the window asks the window manager itself
// (EWMH hints), and stays when the user shows the desktop. Under Wayland no client may: the
// desktop's helper does it where the desktop has one (DesktopAgent: GNOME Shell's extension,
// KWin's script); elsewhere the compositor decides, and these do nothing.
struct DesktopLayer {
    // Before the window is presented (it is realized here): asks for the layer and for the
    // place `place` gives (none: where the desktop puts it), asked once the work areas are
    // known. `moved` runs on the main loop whenever the desktop has placed or moved the window.
    // Both live as long as the window.
    using Place = std::function<std::optional<WidgetPosition>()>;
    static void keep(GtkWindow* window, Place place, std::function<void(WidgetPosition)> moved);

    // The work area of each monitor of `window`'s display (the monitor less the panels and
    // docks), in the display's pixels, in the display's order; none where windows cannot
    // place themselves.
    static std::vector<ScreenArea> workAreas(GtkWindow* window);

    // A drag of a kept window by the pointer, (dx, dy) from where it was pressed: true when the
    // layer moves it itself (the window manager moves no desktop window), following the pointer
    // at each dragUpdate until endDrag; false when the window manager is to be asked
    // (gdk_toplevel_begin_move).
    static bool beginDrag(GtkWindow* window, double dx, double dy);
    static void dragUpdate(GtkWindow* window);
    static void endDrag(GtkWindow* window);

    // Moves a kept window's frame to `position`; reported through `moved` once done.
    static void move(GtkWindow* window, WidgetPosition position);
};

} // namespace tavu
