// The widgets under sway, the wlroots compositor, run headless as an ordinary user (it refuses
// root): they are layer surfaces on its bottom layer. What sway shows is read back as a user sees
// it, from screenshots (grim), and its windows from sway's own list (swaymsg).
#include "wayland_session.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace tavu {
namespace {

using namespace desktop;

// A block of the screen: its pixels, row by row, as RGB bytes.
using Block = std::string;

class SwayTest : public WaylandSession {
  protected:
    void SetUp() override {
        if (std::system("command -v sway grim swaymsg > /dev/null") != 0)
            GTEST_SKIP() << "sway and grim are not installed (Debian 13's setup installs them)";
        WaylandSession::SetUp();
        // sway's own folder, where its user reaches it: the test's HOME is root's alone.
        std::string folder = "/tmp/tavu-sway-XXXXXX";
        ASSERT_TRUE(::mkdtemp(folder.data()));
        runtime_ = folder;
        const passwd* nobody = ::getpwnam("nobody");
        ASSERT_TRUE(nobody);
        ASSERT_EQ(::chown(runtime_.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
        test::writeFile(runtime_ / "config", "output HEADLESS-1 resolution 1280x800 position 0 0\n"
                                             "xwayland disable\n");
        compositor_ = Process(
            {"setpriv", "--reuid=" + std::to_string(nobody->pw_uid),
             "--regid=" + std::to_string(nobody->pw_gid), "--clear-groups", "env", "-u",
             "WAYLAND_DISPLAY", "-u", "DISPLAY", "XDG_RUNTIME_DIR=" + runtime_.string(),
             "HOME=" + runtime_.string(), "WLR_BACKENDS=headless", "WLR_RENDERER=pixman",
             "WLR_LIBINPUT_NO_DEVICES=1", "sway", "--config", (runtime_ / "config").string()},
            output() / "sway.log");
        fs::path socket, ipc;
        ASSERT_TRUE(eventually([&] {
            std::error_code error;
            for (const auto& entry : fs::directory_iterator(runtime_, error)) {
                const std::string name = entry.path().filename();
                if (name.starts_with("wayland-") && !name.ends_with(".lock"))
                    socket = entry.path();
                if (name.starts_with("sway-ipc."))
                    ipc = entry.path();
            }
            return !socket.empty() && !ipc.empty();
        })) << test::readFile(output() / "sway.log");
        // The programs of the test reach sway's socket by its path.
        ::setenv("WAYLAND_DISPLAY", socket.c_str(), 1);
        ipc_ = ipc;
    }
    void TearDown() override {
        WaylandSession::TearDown();
        std::error_code ignored;
        fs::remove_all(runtime_, ignored);
    }

    // sway's windows, as its window list (the tree of workspaces and windows) has them.
    std::vector<std::string> windowTitles() {
        const std::string tree =
            test::output("swaymsg -r -s '" + ipc_.string() + "' -t get_tree 2>/dev/null");
        std::vector<std::string> titles;
        const std::function<void(const json&)> walk = [&](const json& node) {
            if (node.value("type", "") == "con" || node.value("type", "") == "floating_con")
                if (node.contains("name") && node["name"].is_string())
                    titles.push_back(node["name"]);
            for (const char* children : {"nodes", "floating_nodes"})
                if (node.contains(children))
                    for (const auto& child : node[children])
                        walk(child);
        };
        if (json::accept(tree))
            walk(json::parse(tree));
        return titles;
    }
    void command(const std::string& text) {
        test::output("swaymsg -s '" + ipc_.string() + "' '" + text + "' > /dev/null 2>&1");
    }
    // The 16 × 16 block at (x, y) of what sway shows, from a screenshot.
    Block block(int x, int y) {
        const fs::path shot = output() / "shot.ppm";
        test::output("grim -t ppm -g '" + std::to_string(x) + "," + std::to_string(y) +
                     " 16x16' '" + shot.string() + "' 2>/dev/null");
        const std::string ppm = test::readFile(shot);
        // "P6\n16 16\n255\n" then the pixels.
        const auto header = ppm.find("255\n");
        return header == std::string::npos ? Block() : ppm.substr(header + 4);
    }

    fs::path runtime_, ipc_;
};

// Below every window, on every workspace, in no window list, at its stored place.
TEST_F(SwayTest, TheWidgetsAreLayerSurfacesAtTheirPlaces) {
    storePlacements({{"TaVuCount", WidgetPosition{300, 200}}});
    const Block background = block(1100, 700);
    ASSERT_EQ(background.size(), 16u * 16 * 3) << test::readFile(output() / "sway.log");
    startWidgets();
    Block card;
    ASSERT_TRUE(eventually([&] {
        card = block(330, 230);
        return card.size() == background.size() && card != background;
    })) << test::readFile(output() / "widgets.log");
    EXPECT_EQ(block(280, 180), background) << "nothing drawn before its place";
    EXPECT_TRUE(std::ranges::none_of(windowTitles(), [](const std::string& title) {
        return title.starts_with("朗序");
    })) << "a widget in sway's window list";

    // A window opened over it (sway gives it the whole workspace) hides it.
    const Process other = windowOfAnotherProgram("遮住小组件的窗口");
    ASSERT_TRUE(eventually(
        [&] { return std::ranges::count(windowTitles(), std::string("遮住小组件的窗口")) == 1; }));
    EXPECT_TRUE(eventually([&] { return block(330, 230) != card; }))
        << "the widget is drawn over the window";
    // Another workspace, empty: the widget is there too.
    command("workspace 2");
    EXPECT_TRUE(eventually([&] { return block(330, 230) == card; }));
}

} // namespace
} // namespace tavu
