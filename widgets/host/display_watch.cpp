#include "display_watch.h"

#include <array>
#include <cerrno>
#include <cstdint>

#include <fcntl.h>
#include <gdk/wayland/gdkwayland.h>
#include <gdk/x11/gdkx.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <wayland-client.h>

namespace tavu {
namespace {

// The display connection's socket, or -1 for a display of another kind.
int connectionOf(GdkDisplay* display) {
    if (GDK_IS_WAYLAND_DISPLAY(display))
        return wl_display_get_fd(gdk_wayland_display_get_wl_display(display));
    if (GDK_IS_X11_DISPLAY(display))
        return ConnectionNumber(gdk_x11_display_get_xdisplay(display));
    return -1;
}

// Waits for `fds`; false when interrupted by something other than a signal.
bool waitFor(std::array<pollfd, 2>& fds, int timeoutMs) {
    int ready = 0;
    do
        ready = ::poll(fds.data(), fds.size(), timeoutMs);
    while (ready < 0 && errno == EINTR);
    return ready >= 0;
}

void watch(int connection, int stop) {
    // No events asked of the connection: only its hang-up is heard, and nothing of the
    // toolkit's is read.
    std::array<pollfd, 2> fds{{{connection, 0, 0}, {stop, POLLIN, 0}}};
    if (!waitFor(fds, -1) || fds[1].revents != 0 || fds[0].revents == 0)
        return;
    constexpr int kToolkitsTurnMs = 1000;
    fds[0].events = 0;
    fds[0].fd = -1; // heard: only the stop is awaited now
    if (waitFor(fds, kToolkitsTurnMs) && fds[1].revents != 0)
        return;
    g_warning("the display went away; ending");
    ::_exit(1);
}

} // namespace

DisplayWatch::DisplayWatch(GdkDisplay* display) : stop_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    const int connection = display ? connectionOf(display) : -1;
    if (connection < 0 || !stop_)
        return;
    connection_.reset(::fcntl(connection, F_DUPFD_CLOEXEC, 0));
    if (connection_)
        thread_ = std::thread(watch, connection_.get(), stop_.get());
}

DisplayWatch::~DisplayWatch() {
    if (!thread_.joinable())
        return;
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(stop_.get(), &one, sizeof one); // cannot fail
    thread_.join();
}

} // namespace tavu
