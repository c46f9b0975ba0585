#pragma once

// A session under a Wayland compositor, for the desktop tests: the test's own buses, the
// compositor's socket in the test's runtime directory, the real `tavu-widgets`.
#include "compositor_helper_layer.h"
#include "eventually.h"
#include "private_bus.h"
#include "process.h"
#include "test_environment.h"
#include "widget_placements.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tavu::desktop {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

// Compositors take a while to start on two loaded cores.
inline bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
    return test::eventually(done, limit);
}

const fs::path kBuild = TAVU_BUILD_DIR;
// The X display the test program runs under, read before a test takes DISPLAY away.
const std::string kXDisplay = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
const fs::path kTests = TAVU_TESTS_DIR;

using test::Process;

// A session under a compositor: the test's own buses, the compositor's socket in the test's
// runtime directory, and the placements file the widgets keep.
class WaylandSession : public ::testing::Test {
  protected:
    static constexpr const char* kSocket = "wayland-tavu";

    void SetUp() override {
        ::unsetenv("DISPLAY"); // the tests run under Xvfb: the widgets must not go there
        // The desktop keeps its settings as a desktop does (dconf, in the test's HOME).
        ::unsetenv("GSETTINGS_BACKEND");
        ::setenv("WAYLAND_DISPLAY", kSocket, 1);
        // The programs of the build come first: the extension starts `tavu-widgets` by name.
        ::setenv("PATH", ((kBuild / "bin").string() + ":" + std::getenv("PATH")).c_str(), 1);
        fs::create_directories(output());
        system_.emplace(output() / "system-bus.log");
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", system_->address().c_str(), 1);
        bus_.emplace(output() / "session-bus.log");
        ::setenv("DBUS_SESSION_BUS_ADDRESS", bus_->address().c_str(), 1);
        // What the bus starts is on it too, as in a session.
        GVariantBuilder environment;
        g_variant_builder_init(&environment, G_VARIANT_TYPE("a{ss}"));
        g_variant_builder_add(&environment, "{ss}", "DBUS_SESSION_BUS_ADDRESS",
                              bus_->address().c_str());
        bus_->call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                   "UpdateActivationEnvironment", g_variant_new("(a{ss})", &environment));
    }
    void TearDown() override {
        widgets_.stop();
        compositor_.stop();
        bus_.reset();
        system_.reset();
    }

    static fs::path output() { return test::home() / "output"; }
    static fs::path placements() { return placementsFile(); }
    static void storePlacements(const std::vector<WidgetPlacement>& widgets) {
        ASSERT_TRUE(tavu::storePlacements(placements(), {widgets}));
    }
    static std::optional<WidgetPosition> storedPosition(const std::string& kind) {
        for (const auto& widget : loadPlacements(placements()).widgets)
            if (widget.kind == kind)
                return widget.position;
        return std::nullopt;
    }
    void startWidgets(std::vector<std::string> arguments = {}) {
        arguments.insert(arguments.begin(), (kBuild / "bin/tavu-widgets").string());
        widgets_ = Process(arguments, output() / "widgets.log");
    }

    // Ends the widgets as 退出小组件 does (their placements stored on the way), and waits until
    // they are gone.
    void quitWidgets() {
        bus_->call("app.tavu.TaVu.Widgets", "/app/tavu/TaVu/Widgets", "org.gtk.Actions", "Activate",
                   g_variant_new("(sava{sv})", "quit", nullptr, nullptr));
        ASSERT_TRUE(eventually([this] { return !widgets_.running(); }));
    }

    // Calls the widgets' desktop layer as another program on the bus would; the problem, or
    // "" when the call went through.
    std::vector<std::string> callLayerAsAnotherProgram(const std::string& title) {
        std::vector<std::string> problems;
        for (const auto& [method, parameters] :
             {std::pair{"Moved", g_variant_new("(sii)", title.c_str(), 5, 5)},
              std::pair{"Placement", g_variant_new("(sis)", title.c_str(), widgets_.pid(),
                                                   "[[0,0,1280,800]]")}}) {
            std::string problem;
            bus_->call("app.tavu.TaVu.Widgets", "/app/tavu/TaVu/Widgets",
                       CompositorHelperLayer::kInterface, method, parameters, &problem);
            problems.push_back(problem);
        }
        return problems;
    }

    // The widgets' process, asked of the bus; -1 while none owns their name.
    pid_t widgetsPid() const {
        const auto reply =
            bus_->call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                       "GetConnectionUnixProcessID", g_variant_new("(s)", "app.tavu.TaVu.Widgets"));
        guint32 pid = 0;
        if (reply)
            g_variant_get(reply.get(), "(u)", &pid);
        return reply ? static_cast<pid_t>(pid) : -1;
    }

    // Another program's window titled as a widget, with the program's application id.
    static Process windowOfAnotherProgram(const std::string& title) {
        return Process({(kBuild / "tests/titled_window").string(), "app.tavu.TaVu.Widgets", title},
                       output() / "other-window.log");
    }
    // Waits until `windows` lists a window of process `pid` that satisfies `holds`.
    static bool listsWindow(const std::function<json()>& windows, pid_t pid,
                            const std::function<bool(const json&)>& holds) {
        return eventually([&] {
            const json all = windows();
            return std::ranges::any_of(all, [&](const json& window) {
                return window.value("pid", -1) == pid && holds(window);
            });
        });
    }

    std::optional<test::PrivateBus> system_, bus_;
    Process compositor_, widgets_;
};

} // namespace tavu::desktop
