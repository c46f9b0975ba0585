// The real program, driven by WebDriver (WebKitWebDriver) through `tavu --automation`.
#include "eventually.h"
#include "test_environment.h"
#include "webdriver_session.h"

#include <cstdlib>
#include <fstream>
#include <functional>
#include <thread>

#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <nlohmann/json.hpp>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>

extern char** environ;

namespace tavu {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::WebDriverSession;

// Whether a window titled `title` is on the X display: the app's native dialogs, which
// WebDriver does not see.
bool nativeWindowShown(const std::string& title) {
    return test::output("xwininfo -root -tree 2>/dev/null").find('"' + title + '"') !=
           std::string::npos;
}

TEST(WebDriver, DrivesTheInstalledApp) {
    const fs::path prefix = test::home() / "prefix";
    const std::string install =
        "cmake --install '" TAVU_BUILD_DIR "' --prefix '" + prefix.string() + "' > /dev/null";
    ASSERT_EQ(std::system(install.c_str()), 0);
    ASSERT_TRUE(fs::exists(prefix / "bin/tavu"));

    // The engine takes WebDriver's screenshots only when GTK may draw with GL, as the app
    // leaves it under automation; the test programs otherwise run without GL.
    ::unsetenv("GDK_DEBUG");
    WebDriverSession session(prefix / "bin/tavu");
    ASSERT_TRUE(session.started());
    EXPECT_EQ(session.get("/title"), "朗序 · 工作台");
    EXPECT_EQ(session.get("/url"), "tavu://localhost/index.html");
    const std::string png = session.get("/screenshot").get<std::string>();
    EXPECT_TRUE(png.starts_with("iVBORw0KGgo")) << png.substr(0, 40); // base64 of the PNG magic
    EXPECT_GT(png.size(), 1000u);
}

// On a fresh profile the settings dialog opens by itself; ending the session then closes the
// window under it. The app must end without a crash or a sanitizer report (the ASan run of CI
// builds the app with AddressSanitizer).
TEST(WebDriver, EndingTheSessionOverTheFirstStartDialogEndsTheAppCleanly) {
    const fs::path log = test::home() / "app.log";
    {
        WebDriverSession session(fs::path(TAVU_BUILD_DIR) / "bin/tavu", log);
        ASSERT_TRUE(session.started());
        EXPECT_EQ(session.get("/title"), "朗序 · 工作台");
        EXPECT_TRUE(test::eventually([] { return nativeWindowShown("连接朗序后台"); }));
    }
    const std::string output = test::readFile(log);
    for (const char* crash : {"AddressSanitizer", "SEGV", "Segmentation fault", "CRITICAL"})
        EXPECT_EQ(output.find(crash), std::string::npos) << output;
}

// With a session bus, a second start with a URL hands it to the running app and ends.
TEST(WebDriver, SecondStartHandsItsUrlToTheRunningApp) {
    const fs::path binary = fs::path(TAVU_BUILD_DIR) / "bin/tavu";
    WebDriverSession session(binary);
    ASSERT_TRUE(session.started());
    EXPECT_EQ(session.execute("return TavuNavigation.current()"), "schedule");

    const test::Process second({binary.string(), "tavu://record/R-42"});
    EXPECT_EQ(second.exitCode(), 0);
    json shown;
    EXPECT_TRUE(test::eventually([&] {
        shown = session.execute(
            "return [TavuNavigation.current(), document.getElementById('record-id').textContent]");
        return shown == json({"record", "R-42"});
    })) << shown;
}

// Whether a process below `parent` runs the engine's web process (comm is cut at 15 characters).
bool hasWebProcessBelow(pid_t parent) {
    std::vector<pid_t> family{parent};
    bool found = false;
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto& entry : fs::directory_iterator("/proc")) {
            const std::string name = entry.path().filename();
            if (name.find_first_not_of("0123456789") != std::string::npos)
                continue;
            std::ifstream stat(entry.path() / "stat");
            std::string line;
            std::getline(stat, line);
            const auto close = line.rfind(')');
            if (close == std::string::npos)
                continue;
            const std::string comm = line.substr(line.find('(') + 1, close - line.find('(') - 1);
            const pid_t ppid = std::atoi(line.c_str() + close + 4);
            const pid_t pid = std::stoi(name);
            if (std::ranges::find(family, ppid) != family.end() &&
                std::ranges::find(family, pid) == family.end()) {
                family.push_back(pid);
                grew = true;
                found = found || comm.starts_with("WebKitWebProces");
            }
        }
    }
    return found;
}

// The app started with the remote inspector's variables set: whether it connected to them.
bool inspectorReached(bool automation) {
    const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(server, reinterpret_cast<sockaddr*>(&address), length);
    ::listen(server, 4);
    ::getsockname(server, reinterpret_cast<sockaddr*>(&address), &length);
    const std::string inspector = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    const int httpPort = test::freePort();
    ::setenv("WEBKIT_INSPECTOR_SERVER", inspector.c_str(), 1);
    ::setenv("WEBKIT_INSPECTOR_HTTP_SERVER", ("127.0.0.1:" + std::to_string(httpPort)).c_str(), 1);
    std::vector<std::string> arguments = {fs::path(TAVU_BUILD_DIR) / "bin/tavu"};
    if (automation)
        arguments.push_back("--automation");
    test::Process app(arguments);
    ::unsetenv("WEBKIT_INSPECTOR_SERVER");
    ::unsetenv("WEBKIT_INSPECTOR_HTTP_SERVER");

    // Polls the (non-blocking) inspector socket for `wait` or until `done`.
    bool reached = false;
    const auto poll = [&](std::chrono::milliseconds wait, const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + wait;
        while (!reached && !done() && std::chrono::steady_clock::now() < deadline) {
            const int client = ::accept(server, nullptr, nullptr);
            reached = client >= 0;
            if (client >= 0)
                ::close(client);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    };
    // The engine connects when its context is made, before any web process starts; a second
    // more allows for a slow machine.
    poll(std::chrono::seconds(30), [&] { return hasWebProcessBelow(app.pid()); });
    poll(std::chrono::seconds(1), [] { return false; });
    // Nothing may listen on the HTTP inspector's port either.
    const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    address.sin_port = htons(static_cast<std::uint16_t>(httpPort));
    reached =
        reached || ::connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(probe);
    ::close(server);
    app.stop();
    return reached;
}

TEST(WebDriver, OnlyAnAutomationRunOpensTheEngineToRemoteControl) {
    EXPECT_FALSE(inspectorReached(false)) << "the inspector variables opened a plain start";
    EXPECT_TRUE(inspectorReached(true)) << "the check cannot see a connection";
}

} // namespace
} // namespace tavu
