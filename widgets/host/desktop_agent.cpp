/*
 * Serves the desktop's helper on the application's bus object without blocking the main loop. A
 * call is held while the bus is asked who owns the compositors' names; if the sender does, it
 * becomes the helper that moves are sent to, and its call is answered from the list of kept
 * windows. Nothing is served off Wayland or off the bus. Where it is, KWin is asked to load the
 * package's script and GNOME Shell whether its extension is on. Replies that use the agent pass
 * through tasks_; the others capture what they need instead.
 */
#include "desktop_agent.h"

#include "file_io.h"
#include "gobject_ptr.h"
#include "package_paths.h"

#include <array>
#include <cstdlib>
#include <string_view>

#include <gio/gdesktopappinfo.h>
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/wayland/gdkwayland.h>
#endif

namespace tavu {
namespace {

// Stays null off Wayland or off the bus, where the constructor returns early; callers of current()
// must allow for that.
DesktopAgent* running = nullptr;

// GDBus checks a call against this description before handing it over, so answer unpacks arguments
// without testing their types. The formats there must follow it: Placement takes "(ss)" and
// returns "(bbii)".
constexpr const char* kIntrospection = R"(<node>
  <interface name="app.tavu.TaVu.Widgets.DesktopLayer">
    <method name="Placement">
      <arg name="title" type="s" direction="in"/>
      <arg name="work_areas" type="s" direction="in"/>
      <arg name="ours" type="b" direction="out"/>
      <arg name="placed" type="b" direction="out"/>
      <arg name="x" type="i" direction="out"/>
      <arg name="y" type="i" direction="out"/>
    </method>
    <method name="Moved">
      <arg name="title" type="s" direction="in"/>
      <arg name="x" type="i" direction="in"/>
      <arg name="y" type="i" direction="in"/>
    </method>
    <method name="WorkAreas">
      <arg name="work_areas" type="s" direction="in"/>
    </method>
    <signal name="Move">
      <arg name="title" type="s"/>
      <arg name="x" type="i"/>
      <arg name="y" type="i"/>
    </signal>
  </interface>
</node>)";

// How often, and how far apart, KWin is asked for its scripting while it starts.
constexpr int kAttempts = 20;
// Counted from attempt 0, 20 attempts leave 19 pauses: about 9.5 seconds, besides the time the
// calls take.
constexpr std::chrono::milliseconds kAgain{500};

// The compositors whose bus connection may speak for the desktop.
constexpr std::array<const char*, 2> kCompositors{"org.gnome.Shell", "org.kde.KWin"};

using VariantPtr = UniquePtr<GVariant, g_variant_unref>;

// A reference shared by callbacks (which must be copyable).
template <class T> std::shared_ptr<T> shareRef(T* object) {
    return std::shared_ptr<T>(static_cast<T*>(g_object_ref(object)), g_object_unref);
}

// Calls a method on the session bus; `done` gets the reply, or null and the error.
using Reply = std::function<void(GVariant* reply, const GError* error)>;
void callBus(GDBusConnection* bus, const char* name, const char* path, const char* interface,
             const char* method, GVariant* parameters, Reply done) {
    // NO_AUTO_START: asking after KWin or GNOME Shell must not start it on another desktop. The
    // call fails instead, and done gets the error.
    g_dbus_connection_call(
        bus, name, path, interface, method, parameters, nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START,
        -1, nullptr,
        [](GObject* connection, GAsyncResult* result, gpointer data) {
            const std::unique_ptr<Reply> done(static_cast<Reply*>(data));
            GErrorSlot error;
            const VariantPtr reply(
                g_dbus_connection_call_finish(G_DBUS_CONNECTION(connection), result, error.out()));
            (*done)(reply.get(), error.get());
        },
        new Reply(std::move(done)));
}

// Whether `sender` is the bus connection of a compositor, asked of the bus at each call: the
// compositor may have been restarted.
void isCompositor(std::shared_ptr<GDBusConnection> bus, std::string sender,
                  std::function<void(bool)> answer, std::size_t next = 0) {
    // The names are tried in turn. Under KWin the lookup of GNOME Shell's name fails, next becomes
    // 1 and KWin's owner is compared; past the last name the answer is no.
    if (next == kCompositors.size()) {
        answer(false);
        return;
    }
    // Read before bus is moved into the callback: the order in which arguments are evaluated is
    // not fixed, so bus.get() inside the call could find it empty.
    GDBusConnection* connection = bus.get();
    callBus(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "GetNameOwner", g_variant_new("(s)", kCompositors[next]),
            [bus = std::move(bus), sender = std::move(sender), answer = std::move(answer),
             next](GVariant* reply, const GError*) mutable {
                // Points into reply, and stays null if the name has no owner.
                const char* owner = nullptr;
                if (reply)
                    g_variant_get(reply, "(&s)", &owner);
                if (owner && sender == owner)
                    answer(true);
                else
                    isCompositor(std::move(bus), std::move(sender), std::move(answer), next + 1);
            });
}

constexpr const char* kExtensionsApp = "org.gnome.Extensions.desktop";

// Where GNOME's Extensions app is installed: an action of the application that opens it.
bool offerExtensionsApp(GApplication* application) {
    const GObjectPtr<GDesktopAppInfo> extensions(g_desktop_app_info_new(kExtensionsApp));
    if (!extensions)
        return false;
    // The handler captures nothing, so the notification's button works after the agent is gone.
    static const GActionEntry entries[] = {
        {"open-extensions",
         +[](GSimpleAction*, GVariant*, gpointer) {
             // Looked up again at the click, as the app may have been removed since.
             const GObjectPtr<GDesktopAppInfo> app(g_desktop_app_info_new(kExtensionsApp));
             if (!app || !g_app_info_launch(G_APP_INFO(app.get()), nullptr, nullptr, nullptr))
                 g_warning("cannot open GNOME's Extensions app");
         },
         nullptr,
         nullptr,
         nullptr,
         {}},
    };
    if (!g_action_map_lookup_action(G_ACTION_MAP(application), "open-extensions"))
        g_action_map_add_action_entries(G_ACTION_MAP(application), entries, G_N_ELEMENTS(entries),
                                        nullptr);
    return true;
}

bool onWayland() {
#ifdef GDK_WINDOWING_WAYLAND
    return GDK_IS_WAYLAND_DISPLAY(gdk_display_get_default());
#else
    return false;
#endif
}

} // namespace

// Holds the window weakly, as GTK owns it. GLib registers the GWeakRef by address, so a Kept is
// neither copied nor moved.
struct DesktopAgent::Kept {
    explicit Kept(GtkWindow* shown) { g_weak_ref_init(&window, shown); }
    ~Kept() { g_weak_ref_clear(&window); }
    Kept(const Kept&) = delete;
    Kept& operator=(const Kept&) = delete;

    GObjectPtr<GtkWindow> get() {
        return GObjectPtr<GtkWindow>(GTK_WINDOW(g_weak_ref_get(&window)));
    }

    GWeakRef window;
    std::function<std::optional<WidgetPosition>()> place;
    std::function<void(WidgetPosition)> moved;
};

// The object's registration on the application's bus connection, undone with it.
struct DesktopAgent::Registration {
    // The agent is passed as a plain pointer; it owns this registration, so the object is taken
    // off the bus as the agent is destroyed.
    Registration(GDBusConnection* bus, const char* path, DesktopAgent* agent)
        : bus(retain(bus)), node(g_dbus_node_info_new_for_xml(kIntrospection, nullptr)),
          path(path) {
        static const GDBusInterfaceVTable table{
            +[](GDBusConnection*, const char*, const char*, const char*, const char*, GVariant*,
                GDBusMethodInvocation* invocation,
                gpointer agent) { static_cast<DesktopAgent*>(agent)->call(invocation); },
            nullptr,
            nullptr,
            {}};
        GErrorSlot error;
        id = g_dbus_connection_register_object(bus, path, node->interfaces[0], &table, agent,
                                               nullptr, error.out());
        if (!id)
            g_warning("cannot serve the desktop's helper: %s", error.message());
    }
    ~Registration() {
        if (id)
            g_dbus_connection_unregister_object(bus.get(), id);
    }
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;

    GObjectPtr<GDBusConnection> bus;
    UniquePtr<GDBusNodeInfo, g_dbus_node_info_unref> node;
    std::string path;
    guint id = 0;
};

DesktopAgent::DesktopAgent(GApplication* application, std::function<void()> workAreasChanged)
    : workAreasChanged_(std::move(workAreasChanged)) {
    // Both are null until the application is registered on the bus, which must come before the
    // agent is made.
    GDBusConnection* bus = g_application_get_dbus_connection(application);
    const char* path = g_application_get_dbus_object_path(application);
    if (!bus || !path || !onWayland()) {
        g_debug("no desktop helper is served: %s",
                bus && path ? "not under Wayland" : "off the bus");
        return;
    }
    registration_ = std::make_unique<Registration>(bus, path, this);
    running = this;
    loadKWinScript();
    hintAboutExtension();
}

DesktopAgent::~DesktopAgent() {
    // A newer agent may have taken the place; it is left alone.
    if (running == this)
        running = nullptr;
}

DesktopAgent* DesktopAgent::current() {
    return running;
}

// The window must be realized before the helper's next Placement or Moved, since find drops the
// entries of windows that are not.
void DesktopAgent::keep(GtkWindow* window, std::function<std::optional<WidgetPosition>()> place,
                        std::function<void(WidgetPosition)> moved) {
    auto kept = std::make_unique<Kept>(window);
    kept->place = std::move(place);
    kept->moved = std::move(moved);
    kept_.push_back(std::move(kept));
}

void DesktopAgent::move(GtkWindow* window, WidgetPosition position) {
    // Before the helper's first admitted call there is nobody to address: the signal goes to that
    // one connection, not to the whole bus.
    if (!registration_ || helper_.empty())
        return;
    g_dbus_connection_emit_signal(
        registration_->bus.get(), helper_.c_str(), registration_->path.c_str(), kInterface, "Move",
        g_variant_new("(sii)", gtk_window_get_title(window), position.x, position.y), nullptr);
}

// Prunes, then gives the first entry with that title, or null. The pointer holds until a later
// find drops the entry.
DesktopAgent::Kept* DesktopAgent::find(const std::string& title) {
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

// Takes the invocation's reference; a call not answered when the agent goes gets no answer.
void DesktopAgent::call(GDBusMethodInvocation* adopted) {
    // Shared because std::function needs copyable captures; the last copy to go drops the
    // reference.
    const std::shared_ptr<GDBusMethodInvocation> invocation(adopted, g_object_unref);
    isCompositor(shareRef(registration_->bus.get()), g_dbus_method_invocation_get_sender(adopted),
                 tasks_.guard(std::function<void(bool)>([this, invocation](bool compositor) {
                     if (compositor) {
                         // Stored before the answer, so a move made from one of its callbacks
                         // already has an address. A restarted compositor has a new connection
                         // name, which replaces the old here.
                         helper_ = g_dbus_method_invocation_get_sender(invocation.get());
                         answer(invocation.get());
                         return;
                     }
                     g_dbus_method_invocation_return_dbus_error(
                         G_DBUS_METHOD_INVOCATION(g_object_ref(invocation.get())),
                         "org.freedesktop.DBus.Error.AccessDenied",
                         "only the desktop's shell may place the widgets");
                 })));
}

// Answers a call of the helper; each return takes a reference of its own.
void DesktopAgent::answer(GDBusMethodInvocation* invocation) {
    // The caller still holds the invocation after reply is used up, so the method name and strings
    // borrowed from it stay valid.
    auto* reply = G_DBUS_METHOD_INVOCATION(g_object_ref(invocation));
    const std::string_view method = g_dbus_method_invocation_get_method_name(invocation);
    GVariant* parameters = g_dbus_method_invocation_get_parameters(invocation);
    if (method == "Placement") {
        const char* title = nullptr;
        const char* areas = nullptr;
        g_variant_get(parameters, "(&s&s)", &title, &areas);
        updateWorkAreas(areas);
        Kept* kept = find(title);
        const auto position = kept ? kept->place() : std::nullopt;
        // An unknown title gives (false, false, 0, 0); a kept window with a position of 40, 60
        // gives (true, true, 40, 60).
        g_dbus_method_invocation_return_value(
            reply, g_variant_new("(bbii)", kept != nullptr, position.has_value(),
                                 position ? position->x : 0, position ? position->y : 0));
    } else if (method == "Moved") {
        const char* title = nullptr;
        WidgetPosition position;
        g_variant_get(parameters, "(&sii)", &title, &position.x, &position.y);
        if (Kept* kept = find(title); kept && std::abs(position.x) <= kFarthestCoordinate &&
                                      std::abs(position.y) <= kFarthestCoordinate)
            kept->moved(position);
        g_dbus_method_invocation_return_value(reply, nullptr);
    } else {
        // WorkAreas: GDBus refuses methods the description does not declare.
        const char* areas = nullptr;
        g_variant_get(parameters, "(&s)", &areas);
        updateWorkAreas(areas);
        g_dbus_method_invocation_return_value(reply, nullptr);
        // After the reply, so the helper does not wait for this work.
        if (workAreasChanged_)
            workAreasChanged_();
    }
}

void DesktopAgent::updateWorkAreas(const char* json) {
    if (auto areas = parseWorkAreas(json))
        workAreas_ = std::move(*areas);
    else
        g_warning("the desktop reported work areas that are no rectangles");
}

// KWin runs the package's script (installed beside its own) once it is loaded; users who have
// turned it on in the system settings have it loaded already. KWin takes its name on the bus
// before its scripting is there: a program started with the session asks again, a while.
void DesktopAgent::loadKWinScript(int attempt) {
    const auto prefix = installPrefix();
    if (!prefix)
        return;
    const auto script = *prefix / "share/kwin/scripts" / kKWinScript / "contents/code/main.js";
    std::error_code error;
    // With an error_code, a path that cannot be examined counts as absent instead of throwing.
    if (!std::filesystem::exists(script, error))
        return;
    GDBusConnection* bus = registration_->bus.get();
    // Asked first, so a script the user has on is not loaded a second time.
    callBus(bus, "org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting", "isScriptLoaded",
            g_variant_new("(s)", kKWinScript),
            tasks_.guard(Reply([this, attempt, bus = shareRef(bus),
                                script = script.string()](GVariant* loaded, const GError* problem) {
                // The two errors below mean that nobody owns KWin's name, so it gives up at once.
                // Other failures are tried again: attempt 18 starts attempt 19, and that one is
                // the last.
                if (!loaded) {
                    // No KWin at all, or not ready yet.
                    if (!g_error_matches(problem, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) &&
                        !g_error_matches(problem, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER) &&
                        attempt + 1 < kAttempts)
                        kwinAgain_.start(kAgain, [this, attempt] { loadKWinScript(attempt + 1); });
                    return;
                }
                gboolean yes = FALSE;
                g_variant_get(loaded, "(b)", &yes);
                if (yes)
                    return;
                // From here on the agent is not used: the callbacks hold only the bus, and may
                // finish after it is gone.
                callBus(bus.get(), "org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting",
                        "loadScript", g_variant_new("(ss)", script.c_str(), kKWinScript),
                        [bus](GVariant* id, const GError*) {
                            if (!id) {
                                g_warning("KWin did not take the widgets' script");
                                return;
                            }
                            // A loaded script does not run until start is called.
                            callBus(bus.get(), "org.kde.KWin", "/Scripting",
                                    "org.kde.kwin.Scripting", "start", nullptr,
                                    [](GVariant*, const GError*) {});
                        });
            })));
}

// GNOME Shell keeps the widgets on its desktop through the package's extension, which only the
// user may turn on: told once, when it is there and off.
void DesktopAgent::hintAboutExtension() {
    // Only the file's existence counts, not its content.
    const auto shown = placementsFile().parent_path() / "extension-hint-shown";
    std::error_code error;
    if (std::filesystem::exists(shown, error))
        return;
    // No guard here: the callback uses the path it copied and the default application, not the
    // agent.
    callBus(registration_->bus.get(), "org.gnome.Shell", "/org/gnome/Shell",
            "org.gnome.Shell.Extensions", "GetExtensionInfo", g_variant_new("(s)", kExtension),
            [shown](GVariant* reply, const GError*) {
                if (!reply) // no GNOME Shell
                    return;
                const VariantPtr info(g_variant_get_child_value(reply, 0));
                double state = 0;
                if (g_variant_n_children(info.get()) == 0) // not installed
                    return;
                constexpr double kEnabled = 1;
                // A missing state counts as off, and the hint is shown.
                if (g_variant_lookup(info.get(), "state", "d", &state) && state == kEnabled)
                    return;
                GApplication* application = g_application_get_default();
                if (!application)
                    return;
                const GObjectPtr<GNotification> hint(g_notification_new("让小组件留在桌面上"));
                g_notification_set_body(hint.get(),
                                        "在“扩展”应用中打开“朗序小组件”：小组件会留在其他窗口之下，"
                                        "出现在每个工作区，不进入窗口切换，并记住您放置的位置。");
                // The button is offered only with the action that serves it; "app." is the prefix
                // of the application's own actions.
                if (offerExtensionsApp(application))
                    g_notification_add_button(hint.get(), "打开“扩展”", "app.open-extensions");
                g_application_send_notification(application, "desktop-extension", hint.get());
                // Written after sending, so a run that got no further than the checks above leaves
                // the hint for another time. If it cannot be written, the hint may come again at
                // the next start.
                if (!makeDirectories(shown.parent_path(), 0700) ||
                    !writeFileAtomically(shown, "", {.mode = 0600}))
                    g_warning("cannot remember that the extension's hint was shown");
            });
}

} // namespace tavu
