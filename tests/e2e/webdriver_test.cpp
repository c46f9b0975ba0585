// WebDriver (WebKitWebDriver) drives the installed app started with --automation.
#include "test_environment.h"

#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <nlohmann/json.hpp>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>

extern char** environ;

namespace tavu {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

int freePort() {
    const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(probe);
    return ntohs(address.sin_port);
}

TEST(WebDriver, DrivesTheInstalledApp) {
    const fs::path prefix = test::home() / "prefix";
    const std::string install =
        "cmake --install '" TAVU_BUILD_DIR "' --prefix '" + prefix.string() + "' > /dev/null";
    ASSERT_EQ(std::system(install.c_str()), 0);
    ASSERT_TRUE(fs::exists(prefix / "bin/tavu"));

    const std::string port = std::to_string(freePort());
    const std::string portArgument = "--port=" + port;
    char* argv[] = {const_cast<char*>("WebKitWebDriver"), const_cast<char*>(portArgument.c_str()),
                    nullptr};
    pid_t driver = 0;
    ASSERT_EQ(posix_spawnp(&driver, "WebKitWebDriver", nullptr, nullptr, argv, environ), 0);

    httplib::Client client("127.0.0.1", std::stoi(port));
    client.set_read_timeout(60, 0);
    client.set_connection_timeout(2, 0);
    bool ready = false;
    for (int i = 0; i < 100 && !ready; ++i) {
        const auto status = client.Get("/status");
        ready = status && status->status == 200;
        if (!ready)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(ready) << "WebKitWebDriver did not start";

    const json capabilities = {
        {"capabilities",
         {{"alwaysMatch",
           {{"webkitgtk:browserOptions",
             {{"binary", (prefix / "bin/tavu").string()}, {"args", {"--automation"}}}}}}}}};
    const auto created = client.Post("/session", capabilities.dump(), "application/json");
    ASSERT_TRUE(created);
    const json session = json::parse(created->body);
    ASSERT_TRUE(session["value"].contains("sessionId")) << created->body;
    const std::string base = "/session/" + session["value"]["sessionId"].get<std::string>();

    const auto title = client.Get(base + "/title");
    ASSERT_TRUE(title);
    EXPECT_EQ(json::parse(title->body)["value"], "朗序 · 工作台");
    const auto url = client.Get(base + "/url");
    EXPECT_EQ(json::parse(url->body)["value"], "tavu://localhost/index.html");
    const auto screenshot = client.Get(base + "/screenshot");
    ASSERT_TRUE(screenshot);
    const std::string png = json::parse(screenshot->body)["value"].get<std::string>();
    EXPECT_TRUE(png.starts_with("iVBORw0KGgo")) << png.substr(0, 40); // base64 of the PNG magic
    EXPECT_GT(png.size(), 1000u);

    client.Delete(base);
    ::kill(driver, SIGTERM);
    ::waitpid(driver, nullptr, 0);
}

} // namespace
} // namespace tavu
