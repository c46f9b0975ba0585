/*
 * Finds the process at the other end of the Wayland socket and of a bus connection, and tells
 * whether the two are the same compositor. The ids come from the kernel and the bus daemon, not
 * from the caller's own word. A lookup that fails gives nullopt or an empty name, which matches no
 * compositor.
 */
#include "compositor_process.h"

#include "gobject_ptr.h"

#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

#include <sys/socket.h>

#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/wayland/gdkwayland.h>
#include <wayland-client.h>
#endif

namespace tavu {
namespace {

// The parent of `process`, from /proc/<pid>/stat ("pid (name) state ppid ..."; the name may
// hold spaces and parentheses, so the fields are read after its last ')').
std::optional<pid_t> parentOf(pid_t process) {
    std::ifstream stat("/proc/" + std::to_string(process) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return std::nullopt;
    // For "812 (a) b) S 640" the last ')' leaves " S 640": state S, parent 640.
    const auto close = line.rfind(')');
    if (close == std::string::npos)
        return std::nullopt;
    char state = 0;
    long parent = 0;
    std::istringstream fields(line.substr(close + 1));
    if (!(fields >> state >> parent) || parent <= 0)
        return std::nullopt;
    return static_cast<pid_t>(parent);
}

} // namespace

std::optional<pid_t> waylandCompositorProcess([[maybe_unused]] GdkDisplay* display) {
#ifdef GDK_WINDOWING_WAYLAND
    if (!GDK_IS_WAYLAND_DISPLAY(display))
        return std::nullopt;
    wl_display* wayland = gdk_wayland_display_get_wl_display(GDK_WAYLAND_DISPLAY(display));
    ucred peer{};
    socklen_t length = sizeof peer;
    // The kernel gives pid 0 when the peer lies outside our pid namespace.
    if (!wayland ||
        getsockopt(wl_display_get_fd(wayland), SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 ||
        peer.pid <= 0)
        return std::nullopt;
    return peer.pid;
#else
    return std::nullopt;
#endif
}

std::optional<pid_t> busPeerProcess(GDBusConnection* bus, const char* sender) {
    if (!sender)
        return std::nullopt;
    const VariantPtr reply(g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "GetConnectionUnixProcessID", g_variant_new("(s)", sender), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr));
    if (!reply)
        return std::nullopt;
    guint32 process = 0;
    g_variant_get(reply.get(), "(u)", &process);
    // pid_t is signed: an id above its maximum would turn negative in the cast.
    if (process == 0 || process > static_cast<guint32>(std::numeric_limits<pid_t>::max()))
        return std::nullopt;
    return static_cast<pid_t>(process);
}

std::string programOf(pid_t process) {
    std::error_code error;
    const auto target =
        std::filesystem::read_symlink("/proc/" + std::to_string(process) + "/exe", error);
    return error ? std::string() : target.filename().string();
}

bool isCompositor(pid_t process, pid_t compositor) {
    if (process == compositor)
        return true;
    // With the wrapper as 900, a process 950 whose parent is 900 passes. The name is checked
    // first, since other compositors start ordinary programs as their children, which must not
    // pass.
    return programOf(compositor) == "kwin_wayland_wrapper" && parentOf(process) == compositor;
}

} // namespace tavu
