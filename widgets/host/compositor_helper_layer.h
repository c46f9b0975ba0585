#pragma once

#include "desktop_layer.h"
#include "gobject_ptr.h"
#include "signal_connections.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtk/gtk.h>
#include <sys/types.h>

namespace tavu {

// Under Wayland no client can place its windows or keep them below others; the desktop's own
// shell can. The package ships a helper for each desktop that allows one (a GNOME Shell
// extension, a KWin script), which runs inside the compositor and speaks to us on the session
// bus: this layer serves it the interface of widgets/desktop/app.tavu.TaVu.Widgets.DesktopLayer.xml
// on the application's object. A window is ours when the compositor says its client is our
// process; among ours, it is named by its title, which we keep unique. Only
// the compositor's own process is heard (the peer of our Wayland connection, matched with the
// caller's process on the bus), whatever bus names anyone holds; anyone else is refused.
class CompositorHelperLayer : public DesktopLayer {
  public:
    static constexpr const char* kInterface = "app.tavu.TaVu.Widgets.DesktopLayer";

    // `compositor`: the compositor's process. `workAreasChanged` runs when the helper reports
    // new work areas.
    CompositorHelperLayer(GApplication* application, pid_t compositor,
                          std::function<void()> workAreasChanged);
    ~CompositorHelperLayer() override;
    CompositorHelperLayer(const CompositorHelperLayer&) = delete;
    CompositorHelperLayer& operator=(const CompositorHelperLayer&) = delete;

    // `place` is asked each time the helper meets the window, after the work areas are known.
    void keep(GtkWindow* window, Place place, Moved moved) override;
    // The work areas the helper last reported; none before it has spoken.
    std::vector<ScreenArea> workAreas(GtkWindow*) const override { return workAreas_; }
    // Asks the helper to move a kept window.
    void move(GtkWindow* window, WidgetPosition position) override;

  protected:
    GDBusConnection* bus() const { return bus_.get(); }

  private:
    struct Kept;
    Kept* find(const std::string& title);
    void placement(GDBusMethodInvocation* invocation, const char* title, gint32 process,
                   const char* areas);
    void moved(GDBusMethodInvocation* invocation, const char* title, int x, int y);
    void areasChanged(GDBusMethodInvocation* invocation, const char* areas);
    void updateWorkAreas(const char* json);

    std::function<void()> workAreasChanged_;
    std::vector<std::unique_ptr<Kept>> kept_;
    std::vector<ScreenArea> workAreas_;
    GObjectPtr<GDBusConnection> bus_;
    GObjectPtr<GDBusInterfaceSkeleton> skeleton_; // the generated interface, exported
    SignalConnections connections_;
};

} // namespace tavu
