#pragma once

#include "widget_placements.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <gtk/gtk.h>
#include <sys/types.h>

namespace tavu {

// Keeps a widget's window on the desktop's layer: below ordinary windows, on every workspace,
// out of the taskbar, the pager and the window switcher, at the position the user left it; its
// moves are reported. One implementation per desktop, chosen once at start (forDisplay):
// - X11: the window asks the window manager itself (EWMH hints);
// - GNOME Shell and KWin under Wayland, where no client may: the desktop's helper (the
//   package's shell extension, KWin script) does it, spoken to over the session bus;
// - other Wayland compositors with the layer-shell protocol (sway and the wlroots family):
//   layer surfaces on the bottom layer, where the build has gtk4-layer-shell;
// - elsewhere the compositor decides: ordinary windows.
class DesktopLayer {
  public:
    using Place = std::function<std::optional<WidgetPosition>()>;
    using Moved = std::function<void(WidgetPosition)>;

    // The layer for the default display. `workAreasChanged` runs when the desktop reports new
    // work areas by a way of its own (GDK's monitors are followed by the host).
    static std::unique_ptr<DesktopLayer> forDisplay(GApplication* application,
                                                    std::function<void()> workAreasChanged);

    virtual ~DesktopLayer() = default;

    // Before the window is presented (it is realized here): asks for the layer and for the
    // place `place` gives (none: where the desktop puts it), asked once the work areas are
    // known. `moved` runs on the main loop whenever the desktop has placed or moved the window.
    // Both live as long as the window, and no longer than the layer.
    virtual void keep(GtkWindow* window, Place place, Moved moved) = 0;

    // Runs `ready` once a window kept from then on is kept from its first frame (a helper the
    // program loads into the desktop is running, or will not): at once where there is none.
    virtual void whenReady(const std::function<void()>& ready) { ready(); }

    // The widgets end as the user asked (退出小组件, the last one closed): a helper that would
    // start widgets that ended unasked is told so first.
    virtual void leaving() {}

    // The work area of each monitor (the monitor less the panels and docks), in the display's
    // pixels, in the display's order; none where windows cannot place themselves.
    virtual std::vector<ScreenArea> workAreas(GtkWindow* window) const = 0;

    // Moves a kept window's frame to `position`; reported through `moved` once done.
    virtual void move(GtkWindow* window, WidgetPosition position) = 0;

    // A drag of a kept window by the pointer, (dx, dy) from where it was pressed: true when the
    // layer moves it itself (the window manager moves no desktop window), following the pointer
    // at each dragUpdate until endDrag; false when the window manager is to be asked
    // (gdk_toplevel_begin_move).
    virtual bool beginDrag(GtkWindow* /*window*/, double /*dx*/, double /*dy*/) { return false; }
    virtual void dragUpdate(GtkWindow* /*window*/) {}
    virtual void endDrag(GtkWindow* /*window*/) {}
};

// A desktop that keeps no window below the others for us: the widgets are ordinary windows,
// wherever the compositor puts them.
class OrdinaryWindows final : public DesktopLayer {
  public:
    void keep(GtkWindow* window, Place place, Moved moved) override;
    std::vector<ScreenArea> workAreas(GtkWindow*) const override { return {}; }
    void move(GtkWindow*, WidgetPosition) override {}
};

// The layers of the desktops that have one (defined in their own rooms). `compositor`: the
// process of the Wayland compositor, the only one whose helper is heard.
std::unique_ptr<DesktopLayer> newX11Layer();
std::unique_ptr<DesktopLayer> newGnomeShellLayer(GApplication* application, pid_t compositor,
                                                 std::function<void()> workAreasChanged);
std::unique_ptr<DesktopLayer> newKWinLayer(GApplication* application, pid_t compositor,
                                           std::function<void()> workAreasChanged);
#ifdef TAVU_LAYER_SHELL
std::unique_ptr<DesktopLayer> newLayerShellLayer();
bool layerShellSupported(); // the compositor speaks the layer-shell protocol
#endif

} // namespace tavu
