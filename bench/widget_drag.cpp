// How soon a dragged widget follows the pointer: the real `tavu-widgets` on the X display of
// the environment, driven by real input (XTest), with a window manager (openbox is started when
// none runs). Each round presses on the schedule widget's card, moves the pointer past the drag
// threshold, then keeps moving it by one pixel every millisecond; the time from the move past
// the threshold to the first change of the window's position is the drag's start. Target: within
// one frame at 60 Hz (16.7 ms).
//   xvfb-run -a build/default/bin/bench_widget_drag
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "process_memory.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <signal.h>
#include <sys/wait.h>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using tavu::bench::spawn;

std::vector<unsigned long> property(Display* display, Window window, const char* name, Atom type) {
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> values;
    if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 4096, False, type,
                           &actual, &format, &count, &remaining, &data) == Success &&
        data) {
        for (unsigned long i = 0; i < count; ++i)
            values.push_back(format == 32 ? reinterpret_cast<unsigned long*>(data)[i] : data[i]);
        XFree(data);
    }
    return values;
}

Window findWindow(Display* display, const std::string& title) {
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    for (const unsigned long window :
         property(display, DefaultRootWindow(display), "_NET_CLIENT_LIST", XA_WINDOW)) {
        const auto bytes = property(display, window, "_NET_WM_NAME", utf8);
        if (std::string(bytes.begin(), bytes.end()) == title)
            return window;
    }
    return None;
}

std::pair<int, int> position(Display* display, Window window) {
    int x = 0, y = 0;
    Window child = None;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
    return {x, y};
}

void motion(Display* display, int x, int y) {
    XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
    XFlush(display);
}

} // namespace

int main() {
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fputs("bench_widget_drag: needs an X display (xvfb-run -a ...)\n", stderr);
        return 1;
    }
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; }); // windows come and go
    pid_t windowManager = -1;
    if (property(display, DefaultRootWindow(display), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW)
            .empty()) {
        windowManager = spawn({"openbox", "--sm-disable"});
        std::this_thread::sleep_for(1s);
    }
    char home[] = "/tmp/tavu-bench-XXXXXX";
    if (!::mkdtemp(home))
        return 1;
    for (const char* variable : {"XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CONFIG_HOME"})
        ::setenv(variable, home, 1);
    ::setenv("GSETTINGS_BACKEND", "keyfile", 1); // the settings too, in the home
    const fs::path self = fs::read_symlink("/proc/self/exe");
    const pid_t widgets = spawn({(self.parent_path() / "tavu-widgets").string()});

    Window card = None;
    for (int i = 0; i < 500 && card == None; ++i) {
        std::this_thread::sleep_for(20ms);
        card = findWindow(display, "朗序 · 今日排班");
    }
    std::vector<double> starts;
    if (card != None) {
        std::this_thread::sleep_for(1s); // placed and drawn
        for (int round = 0; round < 20; ++round) {
            const auto [x, y] = position(display, card);
            const int pressX = x + 180, pressY = y + 14; // the date line: no link there
            motion(display, pressX, pressY);
            std::this_thread::sleep_for(50ms);
            XTestFakeButtonEvent(display, 1, True, CurrentTime);
            XFlush(display);
            std::this_thread::sleep_for(50ms);
            const auto crossed = Clock::now();
            int dx = 20; // past GTK's threshold of 8 pixels
            motion(display, pressX + dx, pressY);
            while (position(display, card).first == x && Clock::now() - crossed < 1s) {
                std::this_thread::sleep_for(1ms);
                motion(display, pressX + ++dx, pressY);
            }
            starts.push_back(
                std::chrono::duration<double, std::milli>(Clock::now() - crossed).count());
            XTestFakeButtonEvent(display, 1, False, CurrentTime);
            XFlush(display);
            std::this_thread::sleep_for(200ms);
            // Back to where it was, for the next round.
            XMoveWindow(display, card, x, y);
            XSync(display, False);
            std::this_thread::sleep_for(200ms);
        }
    }
    ::kill(widgets, SIGTERM);
    ::waitpid(widgets, nullptr, 0);
    if (windowManager > 0) {
        ::kill(windowManager, SIGTERM);
        ::waitpid(windowManager, nullptr, 0);
    }
    fs::remove_all(home);
    XCloseDisplay(display);
    if (starts.empty()) {
        std::fputs("bench_widget_drag: the widget did not appear\n", stderr);
        return 1;
    }
    std::sort(starts.begin(), starts.end());
    std::printf("drag start, median                    %8.1f ms (target <= 16.7 ms)\n",
                starts[starts.size() / 2]);
    std::printf("drag start, slowest of %zu             %8.1f ms\n", starts.size(), starts.back());
    return 0;
}
