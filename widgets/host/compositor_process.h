#pragma once

#include <optional>
#include <string>

#include <gio/gio.h>
#include <gtk/gtk.h>
#include <sys/types.h>

namespace tavu {

// The process that runs the Wayland compositor of `display`, told by the kernel: the credentials
// of the peer of our connection to it (SO_PEERCRED). Nullopt when `display` is not a Wayland one
// or the kernel cannot tell.
std::optional<pid_t> waylandCompositorProcess(GdkDisplay* display);

// The process behind `sender`'s connection to `bus`, as the bus daemon tells it; nullopt when it
// cannot. Asked synchronously: the daemon answers from its own table.
std::optional<pid_t> busPeerProcess(GDBusConnection* bus, const char* sender);

// The file name of the program `process` runs ("gnome-shell", "kwin_wayland"); "" when unknown.
std::string programOf(pid_t process);

// Whether `process` is the compositor whose socket `compositor` holds: that process itself, or,
// when the socket's holder is KWin's wrapper (which opens the socket and runs kwin_wayland as its
// child, again after a crash), the wrapper's child.
bool isCompositor(pid_t process, pid_t compositor);

} // namespace tavu
