#include "desktop_layer.h"

#include "gobject_ptr.h"
#include "signal_connections.h"
#include "unique_handle.h"

#include <cmath>
#include <utility>

#include <X11/Xatom.h>
#include <gdk/x11/gdkx.h>

namespace tavu {

namespace {

// What the layer keeps for one window, freed with it.
struct Kept {
    std::optional<WidgetPosition> wanted;
    std::function<void(WidgetPosition)> moved;
    // A drag under way: where the frame and the pointer were when it began.
    std::optional<std::pair<WidgetPosition, WidgetPosition>> dragStart;
};

std::optional<WidgetPosition> pointerPosition(Display* display) {
    Window root = None, child = None;
    int x = 0, y = 0, windowX = 0, windowY = 0;
    unsigned int mask = 0;
    if (!XQueryPointer(display, DefaultRootWindow(display), &root, &child, &x, &y, &windowX,
                       &windowY, &mask))
        return std::nullopt;
    return WidgetPosition{x, y};
}

constexpr const char* kKeptKey = "tavu-desktop-layer";

Display* xdisplayOf(GtkWindow* window) {
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
    return GDK_IS_X11_DISPLAY(display) ? gdk_x11_display_get_xdisplay(display) : nullptr;
}

Window xidOf(GtkWindow* window) {
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
    return surface ? gdk_x11_surface_get_xid(surface) : None;
}

// The window's X display and id; no display when it has no X window (yet).
std::pair<Display*, Window> xwindowOf(GtkWindow* window) {
    Display* display = xdisplayOf(window);
    const Window xid = display ? xidOf(window) : None;
    return {xid == None ? nullptr : display, xid};
}

Atom atom(Display* display, const char* name) {
    return XInternAtom(display, name, False);
}

// The frame's extents the window manager added around the window (left, top).
WidgetPosition frameOffset(Display* display, Window xid) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    WidgetPosition offset;
    if (XGetWindowProperty(display, xid, atom(display, "_NET_FRAME_EXTENTS"), 0, 4, False,
                           XA_CARDINAL, &type, &format, &count, &remaining, &data) == Success &&
        data) {
        const UniquePtr<unsigned char, XFree> owned(data);
        if (type == XA_CARDINAL && format == 32 && count == 4) {
            const auto* extents = reinterpret_cast<const long*>(data);
            offset = {static_cast<int>(extents[0]), static_cast<int>(extents[2])};
        }
    }
    return offset;
}

std::optional<WidgetPosition> framePosition(Display* display, Window xid) {
    int x = 0, y = 0;
    Window child = None;
    if (!XTranslateCoordinates(display, xid, DefaultRootWindow(display), 0, 0, &x, &y, &child))
        return std::nullopt;
    const WidgetPosition offset = frameOffset(display, xid);
    return WidgetPosition{x - offset.x, y - offset.y};
}

// Asks the window manager to change a state of a managed window (EWMH _NET_WM_STATE).
void addState(Display* display, Window xid, const char* first, const char* second) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = xid;
    event.xclient.message_type = atom(display, "_NET_WM_STATE");
    event.xclient.format = 32;
    event.xclient.data.l[0] = 1; // add
    event.xclient.data.l[1] = static_cast<long>(atom(display, first));
    event.xclient.data.l[2] = static_cast<long>(atom(display, second));
    event.xclient.data.l[3] = 1; // from an application
    XSendEvent(display, DefaultRootWindow(display), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &event);
}

void onAllDesktops(Display* display, Window xid) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = xid;
    event.xclient.message_type = atom(display, "_NET_WM_DESKTOP");
    event.xclient.format = 32;
    event.xclient.data.l[0] = 0xFFFFFFFF; // every desktop
    event.xclient.data.l[1] = 1;
    XSendEvent(display, DefaultRootWindow(display), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &event);
}

// Places the frame's top-left corner at `position`; the window manager may refuse.
void moveTo(Display* display, Window xid, WidgetPosition position) {
    const WidgetPosition offset = frameOffset(display, xid);
    XMoveWindow(display, xid, position.x + offset.x, position.y + offset.y);
}

// X errors of the calls in its scope are ignored: a window may go between the event and the
// call (the window manager's frame, for one).
class IgnoredErrors {
  public:
    explicit IgnoredErrors(GdkDisplay* display) : display_(display) {
        gdk_x11_display_error_trap_push(display_);
    }
    ~IgnoredErrors() { gdk_x11_display_error_trap_pop_ignored(display_); }
    IgnoredErrors(const IgnoredErrors&) = delete;
    IgnoredErrors& operator=(const IgnoredErrors&) = delete;

  private:
    GdkDisplay* display_;
};

gboolean onEvent(GdkX11Display* x11, const XEvent* event, GtkWindow* window) {
    auto* kept = attachedValue<Kept>(window, kKeptKey);
    const Window xid = xidOf(window);
    if (!kept || xid == None || event->xany.window != xid)
        return FALSE;
    Display* display = event->xany.display;
    const IgnoredErrors ignored(GDK_DISPLAY(x11));
    if (event->type == MapNotify) {
        // Managed now: the window manager takes state requests only for windows it manages.
        addState(display, xid, "_NET_WM_STATE_BELOW", "_NET_WM_STATE_STICKY");
        onAllDesktops(display, xid);
        const auto wanted = std::exchange(kept->wanted, std::nullopt);
        if (wanted && framePosition(display, xid) != wanted) {
            moveTo(display, xid, *wanted); // told when it has moved
            return FALSE;
        }
    }
    if (event->type == MapNotify || event->type == ConfigureNotify)
        if (const auto position = framePosition(display, xid))
            kept->moved(*position);
    return FALSE;
}

// A desktop window: below every other, on every workspace, out of the switchers, and still
// there when the user shows the desktop, which hides every ordinary window, however low. The
// window manager does not move such a window: it moves itself while dragged.
class X11Layer final : public DesktopLayer {
  public:
    void keep(GtkWindow* window, Place place, Moved moved) override;
    std::vector<ScreenArea> workAreas(GtkWindow* window) const override;
    void move(GtkWindow* window, WidgetPosition position) override;
    bool beginDrag(GtkWindow* window, double dx, double dy) override;
    void dragUpdate(GtkWindow* window) override;
    void endDrag(GtkWindow* window) override;
};

} // namespace

std::unique_ptr<DesktopLayer> newX11Layer() {
    return std::make_unique<X11Layer>();
}

std::vector<ScreenArea> X11Layer::workAreas(GtkWindow* window) const {
    std::vector<ScreenArea> areas;
    GListModel* monitors = gdk_display_get_monitors(gtk_widget_get_display(GTK_WIDGET(window)));
    for (guint i = 0; i < g_list_model_get_n_items(monitors); ++i) {
        const GObjectPtr<GdkMonitor> monitor(GDK_MONITOR(g_list_model_get_item(monitors, i)));
        GdkRectangle area{};
        gdk_x11_monitor_get_workarea(monitor.get(), &area);
        // GDK gives it in its own units; the window manager and the stored places use pixels.
        const int scale = gdk_monitor_get_scale_factor(monitor.get());
        const ScreenArea pixels{area.x * scale, area.y * scale, area.width * scale,
                                area.height * scale};
        if (pixels.width <= 0 || pixels.height <= 0)
            continue;
        areas.push_back(pixels);
    }
    return areas;
}

void X11Layer::move(GtkWindow* window, WidgetPosition position) {
    const auto [display, xid] = xwindowOf(window);
    if (!display)
        return;
    const IgnoredErrors ignored(gtk_widget_get_display(GTK_WIDGET(window)));
    moveTo(display, xid, position);
}

bool X11Layer::beginDrag(GtkWindow* window, double dx, double dy) {
    auto* kept = attachedValue<Kept>(window, kKeptKey);
    const auto [display, xid] = xwindowOf(window);
    if (!kept || !display)
        return false;
    const IgnoredErrors ignored(gtk_widget_get_display(GTK_WIDGET(window)));
    const auto frame = framePosition(display, xid);
    const auto pointer = pointerPosition(display);
    if (!frame || !pointer)
        return false;
    // The press was where the pointer is less the drag so far (in GDK's units).
    const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window));
    const WidgetPosition pressed{pointer->x - static_cast<int>(std::lround(dx * scale)),
                                 pointer->y - static_cast<int>(std::lround(dy * scale))};
    kept->dragStart.emplace(*frame, pressed);
    return true;
}

void X11Layer::dragUpdate(GtkWindow* window) {
    auto* kept = attachedValue<Kept>(window, kKeptKey);
    const auto [display, xid] = xwindowOf(window);
    if (!kept || !kept->dragStart || !display)
        return;
    const IgnoredErrors ignored(gtk_widget_get_display(GTK_WIDGET(window)));
    if (const auto pointer = pointerPosition(display)) {
        const auto& [frame, start] = *kept->dragStart;
        moveTo(display, xid, {frame.x + pointer->x - start.x, frame.y + pointer->y - start.y});
    }
}

void X11Layer::endDrag(GtkWindow* window) {
    if (auto* kept = attachedValue<Kept>(window, kKeptKey))
        kept->dragStart.reset();
}

void X11Layer::keep(GtkWindow* window, Place place, Moved moved) {
    gtk_widget_realize(GTK_WIDGET(window));
    Display* display = xdisplayOf(window);
    const auto position = place();
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
    gdk_x11_surface_set_skip_taskbar_hint(surface, TRUE);
    gdk_x11_surface_set_skip_pager_hint(surface, TRUE);
    const Window xid = gdk_x11_surface_get_xid(surface);
    const Atom type = atom(display, "_NET_WM_WINDOW_TYPE_DESKTOP");
    XChangeProperty(display, xid, atom(display, "_NET_WM_WINDOW_TYPE"), XA_ATOM, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&type), 1);
    if (position) // where it appears without a window manager; one moves it once it manages it
        XMoveWindow(display, xid, position->x, position->y);
    attachValue(window, kKeptKey, Kept{position, std::move(moved), std::nullopt});
    // Disconnected when the window is finalized.
    connectSignalWhileAlive(gtk_widget_get_display(GTK_WIDGET(window)), "xevent", onEvent, window);
}

} // namespace tavu
