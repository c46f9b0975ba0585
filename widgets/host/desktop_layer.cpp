#include "desktop_layer.h"

#include "compositor_process.h"

#ifdef GDK_WINDOWING_X11
#include <gdk/x11/gdkx.h>
#endif
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/wayland/gdkwayland.h>
#endif

namespace tavu {

void OrdinaryWindows::keep(GtkWindow* window, Place place, Moved) {
    gtk_widget_realize(GTK_WIDGET(window));
    place(); // the widget's own idea of its place, with no work areas to check it against
}

std::unique_ptr<DesktopLayer> DesktopLayer::forDisplay(GApplication* application,
                                                       std::function<void()> workAreasChanged) {
    GdkDisplay* display = gdk_display_get_default();
#ifdef GDK_WINDOWING_X11
    if (GDK_IS_X11_DISPLAY(display))
        return newX11Layer();
#endif
#ifdef GDK_WINDOWING_WAYLAND
    GDBusConnection* bus = g_application_get_dbus_connection(application);
    // The compositor is the program the kernel names as the peer of our Wayland connection,
    // whatever names anyone holds on the bus or the environment says.
    const auto compositor = waylandCompositorProcess(display);
    if (compositor && bus && g_application_get_dbus_object_path(application)) {
        const std::string program = programOf(*compositor);
        if (program == "gnome-shell")
            return newGnomeShellLayer(application, *compositor, std::move(workAreasChanged));
        if (program == "kwin_wayland" || program == "kwin_wayland_wrapper")
            return newKWinLayer(application, *compositor, std::move(workAreasChanged));
    }
#ifdef TAVU_LAYER_SHELL
    if (GDK_IS_WAYLAND_DISPLAY(display) && layerShellSupported()) {
        g_message("the compositor has layer surfaces: the widgets are kept on its bottom layer");
        return newLayerShellLayer();
    }
#endif
#endif
    (void)application, (void)display;
    g_message("this desktop keeps no window below the others: the widgets are ordinary windows");
    return std::make_unique<OrdinaryWindows>();
}

} // namespace tavu
