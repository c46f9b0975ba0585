// The real `tavu-widgets` on a desktop of its own: a private X server (Xvfb) with a real window
// manager (openbox), real pointer and key input (XTest), and what the window manager was told
// read back from the X server, as xprop reads it.
// GoogleTest before Xlib, whose None macro would break it.
#include <gtest/gtest.h>

#include "eventually.h"
#include "loopback_server.h"
#include "process.h"
#include "studio_day.h"
#include "test_environment.h"
#include "url_recorder.h"
#include "widget_data.h"
#include "widget_placements.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include <pango/pango.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tavu {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::eventually;

// A private X server with openbox on it, for one test.
class Desktop {
  public:
    Desktop() {
        int pipe[2];
        if (::pipe(pipe) != 0)
            return;
        server_ = test::Process({"Xvfb", "-displayfd", std::to_string(pipe[1]), "-screen", "0",
                                 "1280x800x24", "-nolisten", "tcp"},
                                {}, {.keep = pipe[1]});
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
        windowManager_ =
            test::Process({"openbox", "--sm-disable"}, {}, {.environment = {{"DISPLAY", name_}}});
        eventually([this] { return cardinals(root(), "_NET_SUPPORTING_WM_CHECK").size() == 1; });
    }
    ~Desktop() {
        windowManager_.stop();
        if (display_)
            XCloseDisplay(display_);
        server_.stop();
    }
    Desktop(const Desktop&) = delete;
    Desktop& operator=(const Desktop&) = delete;

    bool ready() const { return display_ && windowManager_.running(); }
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
    bool viewable(Window window) const {
        XWindowAttributes attributes{};
        return XGetWindowAttributes(display_, window, &attributes) &&
               attributes.map_state == IsViewable;
    }
    // The colour of one pixel of the screen, as (red, green, blue) from 0 to 255.
    std::array<int, 3> pixel(int x, int y) const {
        XImage* image = XGetImage(display_, root(), x, y, 1, 1, AllPlanes, ZPixmap);
        if (!image)
            return {-1, -1, -1};
        const unsigned long value = XGetPixel(image, 0, 0);
        XDestroyImage(image);
        return {static_cast<int>((value >> 16) & 0xFF), static_cast<int>((value >> 8) & 0xFF),
                static_cast<int>(value & 0xFF)};
    }
    // Runs a command on this desktop; what it printed.
    std::string run(const std::string& command) const {
        return test::output("DISPLAY=" + name_ + " " + command + " 2>/dev/null");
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

    test::Process server_;
    test::Process windowManager_;
    std::string name_;
    Display* display_ = nullptr;
};

constexpr const char* kCount = "朗序 · 今日来访";
constexpr const char* kSchedule = "朗序 · 今日排班";

class DesktopWidgetsTest : public ::testing::Test {
  protected:
    Desktop desktop;
    test::Process widgets;

    void SetUp() override { ASSERT_TRUE(desktop.ready()) << "no Xvfb with openbox"; }
    void TearDown() override { widgets.stop(); }

    // Starts `tavu-widgets` on the private desktop.
    test::Process start(std::vector<std::string> arguments = {}, const char* scale = "1") {
        arguments.insert(arguments.begin(), TAVU_BUILD_DIR "/bin/tavu-widgets");
        return test::Process(arguments, test::home() / "widgets.log",
                             {.environment = {{"DISPLAY", desktop.name()}, {"GDK_SCALE", scale}}});
    }
    bool bothShown() { return desktop.window(kCount) && desktop.window(kSchedule); }
    // The host has taken in where the window manager put both widgets (it stores the places
    // the window manager reported): they take input there.
    bool bothStoredWhereShown() {
        const auto placements = loadPlacements(placementsFile()).widgets;
        const auto count = desktop.window(kCount);
        const auto schedule = desktop.window(kSchedule);
        return count && schedule && placements.size() == 2 &&
               placements[0].position == desktop.position(*count) &&
               placements[1].position == desktop.position(*schedule);
    }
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
    widgets.stop();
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
    EXPECT_TRUE(widgets.running()) << "the program ended";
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

    EXPECT_EQ(start({"--gallery"}).exitCode(), 0);
    EXPECT_TRUE(eventually([&] { return desktop.window("添加小组件").has_value(); }));
    EXPECT_EQ(desktop.windows(kCount).size(), 1u) << "the second start showed widgets of its own";
}

// The first start stacks the cards at the top right of the work area: the count card in the
// corner, the schedule card below it, both wholly inside.
TEST_F(DesktopWidgetsTest, TheFirstStartStacksThemAtTheTopRightOfTheWorkArea) {
    widgets = start();
    ASSERT_TRUE(eventually([this] { return bothShown(); }));
    const auto area = desktop.cardinals(desktop.root(), "_NET_WORKAREA");
    ASSERT_GE(area.size(), 4u);
    const int right = static_cast<int>(area[0] + area[2]);
    const int top = static_cast<int>(area[1]);
    const Window count = *desktop.window(kCount);
    const Window schedule = *desktop.window(kSchedule);
    EXPECT_TRUE(eventually([&] {
        return desktop.position(count) == WidgetPosition{right - 16 - 170, top + 16} &&
               desktop.position(schedule) == WidgetPosition{right - 16 - 364, top + 16 + 170 + 16};
    })) << desktop.position(count).x
        << "," << desktop.position(count).y << " " << desktop.position(schedule).x << ","
        << desktop.position(schedule).y;
}

// Places stored off the screen, or on a monitor that is gone, come back onto the screen; a
// place beyond any screen is refused; nothing wraps through X11's 16-bit coordinates.
TEST_F(DesktopWidgetsTest, PlacesOffTheScreenComeBackOntoIt) {
    test::writeFile(placementsFile(), R"({"widgets": [
        {"kind": "TaVuCount", "x": -5000, "y": -5000},
        {"kind": "TaVuSchedule", "x": 2400, "y": 100},
        {"kind": "TaVuCount", "x": 100000, "y": 100000}]})");
    widgets = start();
    ASSERT_TRUE(eventually([this] { return bothShown(); }));
    EXPECT_EQ(desktop.windows(kCount).size(), 1u) << "the place beyond any screen was taken";
    const auto expected = std::vector<WidgetPlacement>{
        {"TaVuCount", WidgetPosition{0, 0}}, {"TaVuSchedule", WidgetPosition{1280 - 364, 100}}};
    EXPECT_TRUE(eventually([&] {
        return desktop.position(*desktop.window(kCount)) == WidgetPosition{0, 0} &&
               desktop.position(*desktop.window(kSchedule)) == WidgetPosition{1280 - 364, 100};
    }));
    EXPECT_TRUE(eventually([&] { return loadPlacements(placementsFile()).widgets == expected; }))
        << test::readFile(placementsFile());
}

// "Show desktop" hides every ordinary window; the widgets stay, and can still be dragged.
TEST_F(DesktopWidgetsTest, ShowingTheDesktopLeavesThemViewableAndDraggable) {
    widgets = start();
    ASSERT_TRUE(eventually([this] { return bothShown(); }));
    const Window schedule = *desktop.window(kSchedule);
    ASSERT_TRUE(
        eventually([&] { return desktop.states(schedule).contains("_NET_WM_STATE_BELOW"); }));
    desktop.run("wmctrl -k on");
    ASSERT_TRUE(eventually([&] {
        return desktop.cardinals(desktop.root(), "_NET_SHOWING_DESKTOP") ==
               std::vector<unsigned long>{1};
    }));
    EXPECT_TRUE(desktop.viewable(*desktop.window(kCount)));
    EXPECT_TRUE(desktop.viewable(schedule));

    const WidgetPosition before = desktop.position(schedule);
    const WidgetPosition after{before.x - 200, before.y + 120};
    desktop.drag(before.x + 180, before.y + 14, -200, 120);
    EXPECT_TRUE(eventually([&] { return desktop.position(schedule) == after; }));
    EXPECT_TRUE(desktop.viewable(schedule));
    EXPECT_EQ(desktop.cardinals(desktop.root(), "_NET_SHOWING_DESKTOP"),
              std::vector<unsigned long>{1})
        << "the drag ended the user's look at the desktop";
}

// A desktop window still takes the keyboard: after a click on a widget, Enter opens the card as
// the click did.
TEST_F(DesktopWidgetsTest, AClickGivesAWidgetTheKeyboard) {
    const fs::path opened = test::recordOpenedUrls();
    widgets = start();
    ASSERT_TRUE(eventually([this] { return bothShown(); }));
    const Window count = *desktop.window(kCount);
    const Window schedule = *desktop.window(kSchedule);
    ASSERT_TRUE(eventually([this] { return bothStoredWhereShown(); }));
    for (const auto& [window, url] :
         {std::pair(schedule, "tavu://schedule"), std::pair(count, "tavu://booking")}) {
        const WidgetPosition at = desktop.position(window);
        desktop.pointer(at.x + 100, at.y + 14); // the date line: no link there
        desktop.button(1, true);
        desktop.button(1, false);
        ASSERT_TRUE(eventually([&] {
            return desktop.cardinals(desktop.root(), "_NET_ACTIVE_WINDOW") ==
                   std::vector<unsigned long>{window};
        })) << url;
        desktop.key(XK_Return);
        const std::string twice = std::string(url) + "\n" + url + "\n";
        EXPECT_TRUE(eventually([&] { return test::readFile(opened) == twice; }))
            << test::readFile(opened);
        std::filesystem::remove(opened);
    }
}

// Remove (with 撤销), remove again, add from the gallery while a removal can still be taken
// back, and quit from the menu: no GTK critical (they are fatal here) and a clean end.
TEST_F(DesktopWidgetsTest, RemoveUndoAddAndQuitWithoutACritical) {
    ::setenv("G_DEBUG", "fatal-criticals", 1);
    widgets = start();
    ::unsetenv("G_DEBUG");
    ASSERT_TRUE(eventually([this] { return bothShown(); }));
    const Window count = *desktop.window(kCount);
    ASSERT_TRUE(eventually([&] { return desktop.states(count).contains("_NET_WM_STATE_BELOW"); }));
    ASSERT_TRUE(eventually([this] { return bothStoredWhereShown(); }));
    const auto openMenu = [&](Window window) {
        const int popups = desktop.popups();
        const WidgetPosition at = desktop.position(window);
        desktop.pointer(at.x + 85, at.y + 20);
        desktop.button(3, true);
        desktop.button(3, false);
        return eventually([&] { return desktop.popups() > popups; });
    };
    const auto removeCount = [&] {
        ASSERT_TRUE(openMenu(count)) << "no menu";
        for (int i = 0; i < 3; ++i)
            desktop.key(XK_Down);
        desktop.key(XK_Return);
        ASSERT_TRUE(eventually([&] { return desktop.size(count) != std::pair(170, 170); }))
            << "no removal bar";
    };
    removeCount();
    EXPECT_TRUE(eventually([&] {
        const auto placements = loadPlacements(placementsFile()).widgets;
        return placements.size() == 1 && placements[0].kind == "TaVuSchedule";
    })) << "the removal was not stored at once";
    // 撤销 is at the bar's right end.
    const WidgetPosition bar = desktop.position(count);
    const auto [width, height] = desktop.size(count);
    desktop.pointer(bar.x + width - 30, bar.y + height / 2);
    desktop.button(1, true);
    desktop.button(1, false);
    ASSERT_TRUE(eventually([&] { return desktop.size(count) == std::pair(170, 170); }))
        << "not brought back";
    EXPECT_TRUE(eventually([&] { return loadPlacements(placementsFile()).widgets.size() == 2; }));

    removeCount();
    start({"--gallery"}).wait();
    ASSERT_TRUE(eventually([&] { return desktop.window("添加小组件").has_value(); }));
    // The first row's 添加: at the right end of the gallery, in the middle of the first card's
    // preview (18 from the top, 0.6 of 170 high).
    const Window galleryWindow = *desktop.window("添加小组件");
    // Placed and given the focus by the window manager: it takes input where it is.
    ASSERT_TRUE(eventually([&] {
        return desktop.cardinals(desktop.root(), "_NET_ACTIVE_WINDOW") ==
               std::vector<unsigned long>{galleryWindow};
    }));
    const WidgetPosition at = desktop.position(galleryWindow);
    desktop.pointer(at.x + desktop.size(galleryWindow).first - 46, at.y + 18 + 51);
    desktop.button(1, true);
    desktop.button(1, false);
    // Two of a kind are told apart by their titles (the desktop's helpers under Wayland
    // name the windows so).
    EXPECT_TRUE(eventually([&] {
        return desktop.windows(kCount).size() == 1 &&
               desktop.windows(std::string(kCount) + "（2）").size() == 1;
    })) << "nothing added beside the removal that can still be taken back";

    ASSERT_TRUE(openMenu(*desktop.window(kSchedule)));
    for (int i = 0; i < 6; ++i) // to the last item, 退出小组件
        desktop.key(XK_Down);
    desktop.key(XK_Return);
    const auto status = widgets.wait();
    ASSERT_TRUE(status) << "not ended";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
        << "ended by signal " << (WIFSIGNALED(*status) ? WTERMSIG(*status) : 0) << "\n"
        << test::readFile(test::home() / "widgets.log");
    const auto placements = loadPlacements(placementsFile()).widgets;
    ASSERT_EQ(placements.size(), 2u);
    EXPECT_EQ(placements[0].kind, "TaVuSchedule");
    EXPECT_EQ(placements[1].kind, "TaVuCount");
}

// The cards follow the desktop's style setting (GNOME's color-scheme), while they show.
TEST_F(DesktopWidgetsTest, TheCardsFollowTheDesktopsDarkStyle) {
    const fs::path keyfile =
        fs::path(std::getenv("XDG_CONFIG_HOME")) / "glib-2.0" / "settings" / "keyfile";
    const auto prefer = [&](const char* scheme) {
        test::writeFile(keyfile, std::string("[org/gnome/desktop/interface]\ncolor-scheme='") +
                                     scheme + "'\n");
    };
    prefer("default");
    ::setenv("GSETTINGS_BACKEND", "keyfile", 1);
    widgets = start();
    ::unsetenv("GSETTINGS_BACKEND");
    ASSERT_TRUE(eventually([this] { return bothShown(); }));
    const Window count = *desktop.window(kCount);
    const auto corner = [&] {
        const WidgetPosition at = desktop.position(count);
        const auto rgb = desktop.pixel(at.x + 6, at.y + 6);
        return rgb[0] + rgb[1] + rgb[2];
    };
    EXPECT_TRUE(eventually([&] { return corner() > 3 * 200; })) << corner();
    prefer("prefer-dark");
    EXPECT_TRUE(eventually([&] { return corner() >= 0 && corner() < 3 * 60; })) << corner();
    prefer("default");
    EXPECT_TRUE(eventually([&] { return corner() > 3 * 200; })) << corner();
}

// The desktop's notification service (dunst) on the test's session bus. A notification stays
// until the test closes it, however slow the run, and is shown as its summary and its body on
// two lines; each of both is read as markup.
test::Process startNotifications(const Desktop& desktop) {
    const fs::path config = test::home() / "dunstrc";
    // The app's icon where this dunst looks for icons by name.
    const fs::path icons = test::home() / "icons";
    fs::create_directories(icons);
    fs::copy_file(fs::path(TAVU_SOURCE_DIR) / "packaging/app.tavu.TaVu.svg",
                  icons / "app.tavu.TaVu.svg", fs::copy_options::overwrite_existing);
    test::writeFile(config,
                    "[global]\nformat = \"%s\\n%b\"\nmarkup = full\nicon_path = " + icons.string() +
                        "\n[urgency_low]\ntimeout = 0\n[urgency_normal]\ntimeout = 0\n");
    test::Process notifications({"dunst", "-config", config.string()}, test::home() / "dunst.log",
                                {.environment = {{"DISPLAY", desktop.name()}}});
    // Asked without dunstctl, which would have the bus start a dunst of its own.
    eventually([&] {
        return desktop.run("gdbus call --session --dest org.freedesktop.DBus --object-path "
                           "/org/freedesktop/DBus --method org.freedesktop.DBus.NameHasOwner "
                           "org.freedesktop.Notifications") == "(true,)\n";
    });
    return notifications;
}

// The notifications the desktop's notification service has shown and closed, oldest first: of
// each the summary as sent, or what it showed (summary and body as the user reads them, the
// markup rendered).
std::vector<std::string> notificationHistory(const Desktop& desktop, bool shown = false) {
    std::vector<std::string> found;
    const auto history = nlohmann::json::parse(desktop.run("dunstctl history"), nullptr, false);
    if (history.is_discarded() || !history.contains("data") || history["data"].empty())
        return found;
    for (const auto& notification : history["data"][0]) {
        std::string text = notification[shown ? "message" : "summary"]["data"].get<std::string>();
        if (shown) {
            char* plain = nullptr;
            text = pango_parse_markup(text.c_str(), -1, 0, nullptr, &plain, nullptr, nullptr)
                       ? plain
                       : "(not markup) " + text;
            g_free(plain);
        }
        found.insert(found.begin(), std::move(text));
    }
    return found;
}

// A reminder comes through the desktop's notifications a few minutes before a session, once
// (not again after a restart); its default action opens the day's schedule, and its button's
// action the session's record.
TEST_F(DesktopWidgetsTest, RemindsOnceBeforeEachSession) {
    test::StudioDay day(nlohmann::json::array(
        {test::sessionStartingIn("R-5", 5min), test::sessionStartingIn("R-9", 40min)}));
    ASSERT_TRUE(day.signedIn());
    const fs::path opened = test::recordOpenedUrls();
    const test::Process notifications = startNotifications(desktop);

    widgets = start();
    ASSERT_TRUE(eventually([&] { return desktop.run("dunstctl count displayed") == "1\n"; }))
        << test::readFile(test::home() / "widgets.log");
    desktop.run("dunstctl action 0"); // the default action, as a click on the notification
    EXPECT_TRUE(eventually([&] { return test::readFile(opened) == "tavu://schedule\n"; }))
        << test::readFile(opened);
    desktop.run("dunstctl close-all");
    EXPECT_EQ(notificationHistory(desktop), std::vector<std::string>{"5 分钟后：张* 的咨询"});
    // It comes from the widgets by their own name, with the app's icon.
    const auto history = nlohmann::json::parse(desktop.run("dunstctl history"), nullptr, false);
    ASSERT_FALSE(history.is_discarded());
    for (const auto& notification : history["data"][0]) {
        EXPECT_EQ(notification["appname"]["data"], "朗序小组件");
        EXPECT_NE(notification["icon_path"]["data"].get<std::string>().find("app.tavu.TaVu"),
                  std::string::npos)
            << notification.dump();
    }

    // The button: the notification names the host's action and the record's URL.
    desktop.run("gdbus call --session --dest app.tavu.TaVu.Widgets --object-path "
                "/app/tavu/TaVu/Widgets --method org.gtk.Actions.Activate open-url "
                "\"[<'tavu://record/R-5'>]\" \"{}\"");
    EXPECT_TRUE(eventually([&] {
        return test::readFile(opened) == "tavu://schedule\ntavu://record/R-5\n";
    })) << test::readFile(opened);

    // After a restart, the session already announced is not again; one booked meanwhile for
    // three minutes from now is, at once.
    widgets.stop();
    day.add(test::sessionStartingIn("R-3", 3min));
    widgets = start();
    ASSERT_TRUE(eventually([&] { return desktop.run("dunstctl count displayed") == "1\n"; }));
    desktop.run("dunstctl close-all");
    EXPECT_EQ(notificationHistory(desktop),
              (std::vector<std::string>{"5 分钟后：张* 的咨询", "3 分钟后：张* 的咨询"}));
}

std::string repeated(std::string_view text, int times) {
    std::string result;
    while (times-- > 0)
        result += text;
    return result;
}

// What the studio sends is shown as the text it is, never read as markup: a reminder's names
// and times with tags, entities, an image, a lone "&", line breaks, a right-to-left override or
// of any length read on the notification exactly as sent (cut to one short line).
TEST_F(DesktopWidgetsTest, ARemindersTextsFromTheStudioAreNeverMarkup) {
    const struct {
        std::string name;
        const char* start;
        const char* end;
        std::string shown; // summary and body, as the notification reads
    } cases[] = {
        {"<b>王</b>", "<a href=\"https://evil.example/b\">09:00</a>", "<b>10:00</b>&",
         "5 分钟后：<b>王</b> 的咨询\n<a href=\"https://ev\u2026\u2013<b>10:00</b>&"},
        {"<img src=\"https://evil.example/i.png\"/>", "&amp;", "&#60;i&#62;",
         "5 分钟后：<img src=\"https://evil.example/i.png\"/> 的咨询\n&amp;\u2013&#60;i&#62;"},
        {repeated("<i>长</i>", 1000), "09:00", "10:00",
         "5 分钟后：" + repeated("<i>长</i>", 4) + "<i>长</i\u2026 的咨询\n09:00\u201310:00"},
        {"李&", "&", "&lt;", "5 分钟后：李& 的咨询\n&\u2013&lt;"},
        {"赵\n<span size='99999'>一</span>", "09:00\n", "\u202e10:00",
         "5 分钟后：赵 <span size='99999'>一</span> 的咨询\n09:00\u2013\u2068\u202e10:00\u2069"},
    };
    nlohmann::json sessions = nlohmann::json::array();
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        auto session = test::sessionStartingIn(("R-" + std::to_string(i)).c_str(), 5min);
        session["name"] = cases[i].name;
        session["start"] = cases[i].start;
        session["end"] = cases[i].end;
        sessions.push_back(session);
    }
    test::StudioDay day(sessions);
    ASSERT_TRUE(day.signedIn());
    const test::Process notifications = startNotifications(desktop);
    widgets = start();
    const std::string count = std::to_string(std::size(cases)) + "\n";
    ASSERT_TRUE(eventually([&] { return desktop.run("dunstctl count displayed") == count; }))
        << test::readFile(test::home() / "widgets.log");
    desktop.run("dunstctl close-all");
    std::vector<std::string> expected;
    for (const auto& c : cases)
        expected.push_back(c.shown);
    auto shown = notificationHistory(desktop, true);
    std::sort(shown.begin(), shown.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(shown, expected);
}

} // namespace
} // namespace tavu
