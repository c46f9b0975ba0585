/*
 * Answers the desktop's helper over the session bus from a list of kept windows. GDBus first
 * passes a call to the gate, off the main thread; an admitted one goes on to its handler, which
 * stores the reported work areas or looks a window up by title and runs the callback given to
 * keep. Moves go the other way, as a signal. The two subclasses at the end differ in how their
 * helper comes to run: a hint to the user, or a script loaded into KWin.
 */
#include "compositor_helper_layer.h"

#include "compositor_process.h"
#include "desktop_layer_protocol.h"
#include "extension_hint.h"
#include "kwin_script_loader.h"

#include <cstdint>
#include <memory>
#include <mutex>

#include <unistd.h>

namespace tavu {

// The window is held weakly, since GTK owns it. GLib registers a GWeakRef by its address, so a
// Kept must stay where it was made: hence no copies, and unique_ptr in kept_.
struct CompositorHelperLayer::Kept {
    explicit Kept(GtkWindow* shown) { g_weak_ref_init(&window, shown); }
    ~Kept() { g_weak_ref_clear(&window); }
    Kept(const Kept&) = delete;
    Kept& operator=(const Kept&) = delete;

    GObjectPtr<GtkWindow> get() {
        return GObjectPtr<GtkWindow>(GTK_WINDOW(g_weak_ref_get(&window)));
    }

    GWeakRef window;
    Place place;
    Moved moved;
};

namespace {

// Who may call: only the compositor's own connection, a connection of its process, asked of the
// bus once per connection (a unique name is never given twice), whatever names it owns. GDBus
// asks on a thread of its own for each call (blocking there is allowed), and may do so while the
// layer goes: the gate belongs to the skeleton and is freed with it.
struct CompositorGate {
    CompositorGate(GDBusConnection* bus, pid_t compositor)
        : bus(retain(bus)), compositor(compositor) {}

    // The lock is let go while the bus is asked, which can take up to two seconds, so other
    // threads can still pass by the remembered name. Refusals are not remembered: such a caller is
    // looked up again at its next call.
    bool admits(const char* sender) {
        if (!sender)
            return false;
        {
            const std::lock_guard lock(mutex);
            if (heard == sender)
                return true;
        }
        const auto process = busPeerProcess(bus.get(), sender);
        if (!process || !isCompositor(*process, compositor))
            return false;
        const std::lock_guard lock(mutex);
        heard = sender;
        return true;
    }

    GObjectPtr<GDBusConnection> bus;
    const pid_t compositor;
    std::mutex mutex;
    std::string heard; // the compositor's connection, once it has called
};

// TRUE lets GDBus go on to the handler; with FALSE the call must be answered here. The answer
// consumes a reference, so one is added for it and the emitter's own stays.
gboolean authorize(GDBusInterfaceSkeleton*, GDBusMethodInvocation* invocation,
                   CompositorGate* gate) {
    if (gate->admits(g_dbus_method_invocation_get_sender(invocation)))
        return TRUE;
    g_dbus_method_invocation_return_dbus_error(G_DBUS_METHOD_INVOCATION(g_object_ref(invocation)),
                                               "org.freedesktop.DBus.Error.AccessDenied",
                                               "only the desktop's shell may place the widgets");
    return FALSE;
}

} // namespace

CompositorHelperLayer::CompositorHelperLayer(GApplication* application, pid_t compositor,
                                             std::function<void()> workAreasChanged)
    : workAreasChanged_(std::move(workAreasChanged)),
      bus_(retain(g_application_get_dbus_connection(application))),
      skeleton_(G_DBUS_INTERFACE_SKELETON(tavu_desktop_layer_skeleton_new())) {
    // Connected apart from connections_, so the destructor's disconnectAll leaves the gate in
    // place for calls still being checked.
    connectSignal(skeleton_.get(), "g-authorize-method", authorize,
                  attachValue(skeleton_.get(), "tavu-compositor-gate",
                              std::make_unique<CompositorGate>(bus_.get(), compositor))
                      .get());
    connections_.connect(
        skeleton_.get(), "handle-placement",
        +[](TavuDesktopLayer*, GDBusMethodInvocation* invocation, const char* title, gint32 process,
            const char* areas, CompositorHelperLayer* self) -> gboolean {
            self->placement(invocation, title, process, areas);
            return TRUE;
        },
        this);
    connections_.connect(
        skeleton_.get(), "handle-moved",
        +[](TavuDesktopLayer*, GDBusMethodInvocation* invocation, const char* title, int x, int y,
            CompositorHelperLayer* self) -> gboolean {
            self->moved(invocation, title, x, y);
            return TRUE;
        },
        this);
    connections_.connect(
        skeleton_.get(), "handle-work-areas",
        +[](TavuDesktopLayer*, GDBusMethodInvocation* invocation, const char* areas,
            CompositorHelperLayer* self) -> gboolean {
            self->areasChanged(invocation, areas);
            return TRUE;
        },
        this);
    GErrorSlot error;
    // Exported after the handlers are connected, so that the first call finds them.
    if (!g_dbus_interface_skeleton_export(skeleton_.get(), bus_.get(),
                                          g_application_get_dbus_object_path(application),
                                          error.out()))
        g_warning("cannot serve the desktop's helper: %s", error.message());
}

CompositorHelperLayer::~CompositorHelperLayer() {
    // Handlers go first: they hold a plain pointer to this object.
    connections_.disconnectAll();
    g_dbus_interface_skeleton_unexport(skeleton_.get());
}

void CompositorHelperLayer::keep(GtkWindow* window, Place place, Moved moved) {
    // find drops windows that are not realized. Without this, a call about another window, coming
    // before this one is shown, would remove its entry, and its own Placement would be answered as
    // not ours.
    gtk_widget_realize(GTK_WIDGET(window));
    auto kept = std::make_unique<Kept>(window);
    kept->place = std::move(place);
    kept->moved = std::move(moved);
    kept_.push_back(std::move(kept));
}

void CompositorHelperLayer::move(GtkWindow* window, WidgetPosition position) {
    // The signal names the window by its title alone, so one without a title cannot be moved.
    if (const char* title = gtk_window_get_title(window))
        tavu_desktop_layer_emit_move(TAVU_DESKTOP_LAYER(skeleton_.get()), title, position.x,
                                     position.y);
}

// Drops dead entries, then returns the first whose title matches, or null. The pointer is good
// until a later find drops that entry; adding others does not move it, as each is allocated apart.
CompositorHelperLayer::Kept* CompositorHelperLayer::find(const std::string& title) {
    // A destroyed window is unrealized at once, though it may be freed later.
    std::erase_if(kept_, [](const auto& kept) {
        const auto window = kept->get();
        return !window || !gtk_widget_get_realized(GTK_WIDGET(window.get()));
    });
    for (const auto& kept : kept_)
        if (const char* own = gtk_window_get_title(kept->get().get()); own && title == own)
            return kept.get();
    return nullptr;
}

void CompositorHelperLayer::placement(GDBusMethodInvocation* invocation, const char* title,
                                      gint32 process, const char* areas) {
    // Stored first, so that place can reckon with the areas of this very report.
    updateWorkAreas(areas);
    // Another program's window is never ours, whatever it is titled.
    Kept* kept = process == ::getpid() ? find(title) : nullptr;
    const auto position = kept ? kept->place() : std::nullopt;
    // Not ours gives (false, false, 0, 0); kept without a position, (true, false, 0, 0); kept at
    // 40, 60, (true, true, 40, 60).
    tavu_desktop_layer_complete_placement(TAVU_DESKTOP_LAYER(skeleton_.get()), invocation,
                                          kept != nullptr, position.has_value(),
                                          position ? position->x : 0, position ? position->y : 0);
}

void CompositorHelperLayer::moved(GDBusMethodInvocation* invocation, const char* title, int x,
                                  int y) {
    const auto position = reportedPosition(x, y);
    if (Kept* kept = find(title); kept && position)
        kept->moved(*position);
    // Answered even if no window matched or the position was refused, so the helper does not wait
    // for a timeout.
    tavu_desktop_layer_complete_moved(TAVU_DESKTOP_LAYER(skeleton_.get()), invocation);
}

void CompositorHelperLayer::areasChanged(GDBusMethodInvocation* invocation, const char* areas) {
    updateWorkAreas(areas);
    // The helper gets its answer before the callback runs, and so does not wait for the work that
    // follows.
    tavu_desktop_layer_complete_work_areas(TAVU_DESKTOP_LAYER(skeleton_.get()), invocation);
    if (workAreasChanged_)
        workAreasChanged_();
}

// A report that cannot be parsed leaves the former areas in force.
void CompositorHelperLayer::updateWorkAreas(const char* json) {
    if (auto areas = parseWorkAreas(json))
        workAreas_ = std::move(*areas);
    else
        g_warning("the desktop reported work areas that are no rectangles");
}

namespace {

// GNOME Shell: the package's extension, which the user turns on; told once how, while it is off.
class GnomeShellLayer final : public CompositorHelperLayer {
  public:
    GnomeShellLayer(GApplication* application, pid_t compositor,
                    std::function<void()> workAreasChanged)
        : CompositorHelperLayer(application, compositor, std::move(workAreasChanged)),
          hint_(application, bus()) {}

  private:
    ExtensionHint hint_;
};

// KWin: the package's script, loaded into KWin by the program itself.
class KWinLayer final : public CompositorHelperLayer {
  public:
    KWinLayer(GApplication* application, pid_t compositor, std::function<void()> workAreasChanged)
        : CompositorHelperLayer(application, compositor, std::move(workAreasChanged)),
          loader_(bus(), [this] {
              // Set before the loop, so a whenReady made by one of the callbacks runs at once. The
              // exchange empties waiting_ first: each callback runs once, and the list being
              // walked cannot change.
              ready_ = true;
              for (auto& ready : std::exchange(waiting_, {}))
                  ready();
          }) {}

    void leaving() override { loader_.unload(); }

    // Once the script runs: it keeps a window it meets as KWin first shows it.
    void whenReady(const std::function<void()>& ready) override {
        if (ready_)
            ready();
        else
            waiting_.push_back(ready);
    }

  private:
    bool ready_ = false;
    std::vector<std::function<void()>> waiting_;
    KWinScriptLoader loader_; // last: it may call back as soon as it is made
};

} // namespace

std::unique_ptr<DesktopLayer> newGnomeShellLayer(GApplication* application, pid_t compositor,
                                                 std::function<void()> workAreasChanged) {
    return std::make_unique<GnomeShellLayer>(application, compositor, std::move(workAreasChanged));
}

std::unique_ptr<DesktopLayer> newKWinLayer(GApplication* application, pid_t compositor,
                                           std::function<void()> workAreasChanged) {
    return std::make_unique<KWinLayer>(application, compositor, std::move(workAreasChanged));
}

} // namespace tavu
