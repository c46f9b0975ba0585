#include "desktop_layer.h"

#include "gobject_ptr.h"
#include "unique_handle.h"

#include <cstring>

#ifdef GDK_WINDOWING_X11
#include <gdk/x11/gdkx.h>
#endif
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/wayland/gdkwayland.h>
#endif

namespace tavu {
namespace {

// Whether the desktop's shell `name` is on the bus now (asked once, at start).
bool onBus(GDBusConnection* bus, const char* name) {
    GErrorSlot error;
    const UniquePtr<GVariant, g_variant_unref> reply(g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE,
        -1, nullptr, error.out()));
    gboolean owned = FALSE;
    if (reply)
        g_variant_get(reply.get(), "(b)", &owned);
    return owned != FALSE;
}

// Whether XDG_CURRENT_DESKTOP names `desktop` (a list separated by ":").
bool currentDesktopIs(std::string_view desktop) {
    const char* current = g_getenv("XDG_CURRENT_DESKTOP");
    if (!current)
        return false;
    const UniquePtr<char*, g_strfreev> names(g_strsplit(current, ":", -1));
    for (char** name = names.get(); *name; ++name)
        if (desktop == *name)
            return true;
    return false;
}

} // namespace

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
    if (GDK_IS_WAYLAND_DISPLAY(display) && bus && g_application_get_dbus_object_path(application)) {
        if (onBus(bus, "org.gnome.Shell") || currentDesktopIs("GNOME"))
            return newGnomeShellLayer(application, std::move(workAreasChanged));
        if (onBus(bus, "org.kde.KWin") || currentDesktopIs("KDE"))
            return newKWinLayer(application, std::move(workAreasChanged));
    }
#endif
    (void)application, (void)display;
    g_message("this desktop keeps no window below the others: the widgets are ordinary windows");
    return std::make_unique<OrdinaryWindows>();
}

} // namespace tavu
