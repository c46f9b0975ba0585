// The real `tavu-widgets` on a desktop of its own: a private X server (Xvfb) with a real window
// manager (openbox), real pointer and key input (XTest), and what the window manager was told
// read back from the X server, as xprop reads it.
// GoogleTest before Xlib, whose None macro would break it.
#include <gtest/gtest.h>

#include "test_environment.h"
#include "url_recorder.h"
#include "webdriver_session.h"
#include "widget_placements.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <optional>
#include <set>
#include <thread>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tavu {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

void stop(pid_t& pid) {
    if (pid <= 0)
        return;
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    pid = -1;
}

// A private X server with openbox on it, for one test.
class Desktop {
  public:
    Desktop() {
        int pipe[2];
        if (::pipe(pipe) != 0)
            return;
        server_ = ::fork();
        if (server_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL); // never outlives the test
            ::close(pipe[0]);
            const std::string fd = std::to_string(pipe[1]);
            ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x800x24",
                     "-nolisten", "tcp", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(pipe[1]);
        // The server writes the number and its newline apart; closing the pipe in between
        // would fail the second write, and with it the server.
        std::string number;
        char byte = 0;
        while (number.size() < 16) {
            const ssize_t read = ::read(pipe[0], &byte, 1);
            if (read < 0 && errno == EINTR)
                continue;
            if (read <= 0 || byte == '\n')
                break;
            number += byte;
        }
        ::close(pipe[0]);
        if (byte != '\n' || number.empty())
            return;
        name_ = ":" + number;
        display_ = XOpenDisplay(name_.c_str());
        if (!display_)
            return;
        // Windows come and go while they are read: a read of a gone window reads nothing.
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        windowManager_ = ::fork();
        if (windowManager_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            ::setenv("DISPLAY", name_.c_str(), 1);
            ::execlp("openbox", "openbox", "--sm-disable", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        eventually([this] { return cardinals(root(), "_NET_SUPPORTING_WM_CHECK").size() == 1; });
    }
    ~Desktop() {
        stop(windowManager_);
        if (display_)
            XCloseDisplay(display_);
        stop(server_);
    }
    Desktop(const Desktop&) = delete;
    Desktop& operator=(const Desktop&) = delete;

    bool ready() const { return display_ && windowManager_ > 0; }
    const std::string& name() const { return name_; }
    Window root() const { return DefaultRootWindow(display_); }

    std::vector<unsigned long> cardinals(Window window, const char* property,
                                         Atom type = AnyPropertyType) const {
        return values(window, property, type);
    }

    // The managed windows of the given title.
    std::vector<Window> windows(const std::string& title) const {
        std::vector<Window> found;
        for (const unsigned long window : values(root(), "_NET_CLIENT_LIST", XA_WINDOW))
            if (this->title(window) == title)
                found.push_back(window);
        return found;
    }
    std::optional<Window> window(const std::string& title) const {
        const auto found = windows(title);
        return found.size() == 1 ? std::optional(found[0]) : std::nullopt;
    }

    std::string title(Window window) const {
        const auto bytes =
            values(window, "_NET_WM_NAME", XInternAtom(display_, "UTF8_STRING", False));
        return std::string(bytes.begin(), bytes.end());
    }

    std::set<std::string> states(Window window) const {
        std::set<std::string> names;
        for (const unsigned long atom : values(window, "_NET_WM_STATE", XA_ATOM)) {
            char* name = XGetAtomName(display_, atom);
            names.insert(name);
            XFree(name);
        }
        return names;
    }

    WidgetPosition position(Window window) const {
        int x = 0, y = 0;
        Window child = None;
        XTranslateCoordinates(display_, window, root(), 0, 0, &x, &y, &child);
        return {x, y};
    }
    // How many mapped override-redirect windows are on screen: GTK's popups (menus) are such
    // windows, as are some of the toolkit's and the window manager's own.
    int popups() const {
        Window root = None, parent = None;
        Window* children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count))
            return 0;
        int shown = 0;
        for (unsigned i = 0; i < count; ++i) {
            XWindowAttributes attributes{};
            if (XGetWindowAttributes(display_, children[i], &attributes) &&
                attributes.override_redirect && attributes.map_state == IsViewable)
                ++shown;
        }
        if (children)
            XFree(children);
        return shown;
    }
    std::pair<int, int> size(Window window) const {
        XWindowAttributes attributes{};
        XGetWindowAttributes(display_, window, &attributes);
        return {attributes.width, attributes.height};
    }

    void pointer(int x, int y) {
        XTestFakeMotionEvent(display_, -1, x, y, CurrentTime);
        XSync(display_, False);
        std::this_thread::sleep_for(30ms);
    }
    void button(unsigned number, bool down) {
        XTestFakeButtonEvent(display_, number, down ? True : False, CurrentTime);
        XSync(display_, False);
        std::this_thread::sleep_for(30ms);
    }
    void key(KeySym symbol) {
        const KeyCode code = XKeysymToKeycode(display_, symbol);
        XTestFakeKeyEvent(display_, code, True, CurrentTime);
        XTestFakeKeyEvent(display_, code, False, CurrentTime);
        XSync(display_, False);
        std::this_thread::sleep_for(80ms);
    }
    void drag(int x, int y, int dx, int dy) {
        pointer(x, y);
        button(1, true);
        for (int step = 1; step <= 10; ++step)
            pointer(x + dx * step / 10, y + dy * step / 10);
        button(1, false);
    }

  private:
    std::vector<unsigned long> values(Window window, const char* property, Atom type) const {
        Atom actual = None;
        int format = 0;
        unsigned long count = 0, remaining = 0;
        unsigned char* data = nullptr;
        std::vector<unsigned long> result;
        if (XGetWindowProperty(display_, window, XInternAtom(display_, property, False), 0, 4096,
                               False, type, &actual, &format, &count, &remaining,
                               &data) != Success ||
            !data)
            return result;
        for (unsigned long i = 0; i < count; ++i)
            // 32-bit items arrive as longs, sign-extended.
            result.push_back(format == 32
                                 ? static_cast<std::uint32_t>(reinterpret_cast<long*>(data)[i])
                             : format == 16 ? reinterpret_cast<unsigned short*>(data)[i]
                                            : data[i]);
        XFree(data);
        return result;
    }

    pid_t server_ = -1;
    pid_t windowManager_ = -1;
    std::string name_;
    Display* display_ = nullptr;
};

constexpr const char* kCount = "朗序 · 今日来访";
constexpr const char* kSchedule = "朗序 · 今日排班";

class DesktopWidgetsTest : public ::testing::Test {
  protected:
    Desktop desktop;
    pid_t widgets = -1;

    void SetUp() override { ASSERT_TRUE(desktop.ready()) << "no Xvfb with openbox"; }
    void TearDown() override { stop(widgets); }

    // Starts `tavu-widgets` on the private desktop.
    pid_t start(std::vector<std::string> arguments = {}, const char* scale = "1") {
        const std::string saved = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
        ::setenv("DISPLAY", desktop.name().c_str(), 1);
        ::setenv("GDK_SCALE", scale, 1);
        arguments.insert(arguments.begin(), TAVU_BUILD_DIR "/bin/tavu-widgets");
        const pid_t pid = test::spawn(arguments, test::home() / "widgets.log");
        ::setenv("DISPLAY", saved.c_str(), 1);
        ::unsetenv("GDK_SCALE");
        return pid;
    }
    bool bothShown() { return desktop.window(kCount) && desktop.window(kSchedule); }
};

TEST_F(DesktopWidgetsTest, LiveOnTheDesktopLayerAndStayWhereTheyWereDragged) {
    const fs::path opened = test::recordOpenedUrls();
    widgets = start();
    ASSERT_TRUE(eventually([this] { return bothShown(); }));
    for (const char* title : {kCount, kSchedule}) {
        const Window window = *desktop.window(title);
        ASSERT_TRUE(eventually([&] {
            return desktop.states(window).contains("_NET_WM_STATE_BELOW");
        })) << title;
        const auto states = desktop.states(window);
        EXPECT_TRUE(states.contains("_NET_WM_STATE_SKIP_TASKBAR")) << title;
        EXPECT_TRUE(states.contains("_NET_WM_STATE_SKIP_PAGER")) << title;
        EXPECT_EQ(desktop.cardinals(window, "_NET_WM_DESKTOP"),
                  std::vector<unsigned long>{0xFFFFFFFF})
            << title << ": not on every workspace";
    }

    // Dragged by its date line (no link there) 150 left and 100 down (still on the screen).
    const Window schedule = *desktop.window(kSchedule);
    const WidgetPosition before = desktop.position(schedule);
    const WidgetPosition after{before.x - 150, before.y + 100};
    desktop.drag(before.x + 180, before.y + 14, -150, 100);
    ASSERT_TRUE(eventually([&] { return desktop.position(schedule) == after; }))
        << desktop.position(schedule).x << "," << desktop.position(schedule).y;
    const auto stored = [&] {
        for (const auto& placement : loadPlacements(placementsFile()).widgets)
            if (placement.kind == "TaVuSchedule")
                return placement.position;
        return std::optional<WidgetPosition>();
    };
    ASSERT_TRUE(eventually([&] { return stored() == after; })) << "the new place was not kept";

    // A click without a drag opens the widget's URL; the drag opened nothing.
    desktop.pointer(after.x + 180, after.y + 14);
    desktop.button(1, true);
    desktop.button(1, false);
    EXPECT_TRUE(eventually([&] { return test::readFile(opened) == "tavu://schedule\n"; }))
        << test::readFile(opened);

    // At the next start the widget is where the user left it.
    const WidgetPosition count = desktop.position(*desktop.window(kCount));
    stop(widgets);
    ASSERT_TRUE(eventually([&] { return !desktop.window(kCount) && !desktop.window(kSchedule); }));
    widgets = start();
    ASSERT_TRUE(eventually([this] { return bothShown(); }));
    EXPECT_TRUE(eventually([&] { return desktop.position(*desktop.window(kSchedule)) == after; }));
    EXPECT_TRUE(eventually([&] { return desktop.position(*desktop.window(kCount)) == count; }));
}

// Right-click opens the widget's menu; 移除此小组件 (the fourth item) removes that widget; the
// other stays and so does the program.
TEST_F(DesktopWidgetsTest, TheMenuRemovesOneWidgetAndTheOtherStays) {
    widgets = start();
    ASSERT_TRUE(eventually([this] { return bothShown(); }));
    const Window countWindow = *desktop.window(kCount);
    ASSERT_TRUE(
        eventually([&] { return desktop.states(countWindow).contains("_NET_WM_STATE_BELOW"); }));
    // The widget is where the window manager put it, and the host knows it (it stores the
    // place the window manager reported): it takes input there.
    ASSERT_TRUE(eventually([&] {
        for (const auto& placement : loadPlacements(placementsFile()).widgets)
            if (placement.kind == "TaVuCount")
                return placement.position == desktop.position(countWindow);
        return false;
    }));
    const int popups = desktop.popups();
    const WidgetPosition count = desktop.position(countWindow);
    desktop.pointer(count.x + 85, count.y + 20);
    desktop.button(3, true);
    desktop.button(3, false);
    ASSERT_TRUE(eventually([&] { return desktop.popups() > popups; })) << "no menu";
    for (int i = 0; i < 3; ++i) // the menu opens on its first item
        desktop.key(XK_Down);
    desktop.key(XK_Return);
    EXPECT_TRUE(eventually([&] { return !desktop.window(kCount); })) << "not removed";
    EXPECT_TRUE(desktop.window(kSchedule));
    EXPECT_EQ(::waitpid(widgets, nullptr, WNOHANG), 0) << "the program ended";
    EXPECT_TRUE(eventually([&] {
        const auto placements = loadPlacements(placementsFile()).widgets;
        return placements.size() == 1 && placements[0].kind == "TaVuSchedule";
    }));
}

// On a display of scale 2 each window has twice the pixels; a second start with --gallery
// opens the gallery in the running program and ends.
TEST_F(DesktopWidgetsTest, SharpOnScaleTwoAndTheGalleryOpensInTheRunningProgram) {
    widgets = start({}, "2");
    ASSERT_TRUE(eventually([this] { return bothShown(); }));
    EXPECT_EQ(desktop.size(*desktop.window(kCount)), std::pair(340, 340));
    EXPECT_EQ(desktop.size(*desktop.window(kSchedule)).first, 728);

    pid_t gallery = start({"--gallery"});
    int status = -1;
    ASSERT_TRUE(eventually([&] { return ::waitpid(gallery, &status, WNOHANG) == gallery; }));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(eventually([&] { return desktop.window("添加小组件").has_value(); }));
    EXPECT_EQ(desktop.windows(kCount).size(), 1u) << "the second start showed widgets of its own";
}

} // namespace
} // namespace tavu
