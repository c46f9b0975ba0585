// The real program, driven by WebDriver (WebKitWebDriver) through `tavu --automation`.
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

pid_t spawn(std::vector<std::string> arguments) {
    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    return pid;
}

// One WebDriver session on `binary --automation`.
class WebDriverSession {
  public:
    explicit WebDriverSession(const fs::path& binary)
        : port_(freePort()), client_("127.0.0.1", port_) {
        driver_ = spawn({"WebKitWebDriver", "--port=" + std::to_string(port_)});
        client_.set_connection_timeout(2, 0);
        client_.set_read_timeout(60, 0);
        for (int i = 0; i < 100 && !ready(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const json capabilities = {
            {"capabilities",
             {{"alwaysMatch",
               {{"webkitgtk:browserOptions",
                 {{"binary", binary.string()}, {"args", {"--automation"}}}}}}}}};
        if (const auto created =
                client_.Post("/session", capabilities.dump(), "application/json")) {
            const json answer = json::parse(created->body, nullptr, false);
            if (answer.contains("value") && answer["value"].contains("sessionId"))
                base_ = "/session/" + answer["value"]["sessionId"].get<std::string>();
        }
    }
    ~WebDriverSession() {
        if (!base_.empty())
            client_.Delete(base_);
        ::kill(driver_, SIGTERM);
        ::waitpid(driver_, nullptr, 0);
    }

    bool started() const { return !base_.empty(); }
    json get(const std::string& command) {
        const auto answer = client_.Get(base_ + command);
        return answer ? json::parse(answer->body, nullptr, false)["value"] : json();
    }
    json execute(const std::string& script) {
        const json request = {{"script", script}, {"args", json::array()}};
        const auto answer =
            client_.Post(base_ + "/execute/sync", request.dump(), "application/json");
        return answer ? json::parse(answer->body, nullptr, false)["value"] : json();
    }

  private:
    bool ready() {
        const auto status = client_.Get("/status");
        return status && status->status == 200;
    }

    int port_;
    httplib::Client client_;
    pid_t driver_ = -1;
    std::string base_;
};

TEST(WebDriver, DrivesTheInstalledApp) {
    const fs::path prefix = test::home() / "prefix";
    const std::string install =
        "cmake --install '" TAVU_BUILD_DIR "' --prefix '" + prefix.string() + "' > /dev/null";
    ASSERT_EQ(std::system(install.c_str()), 0);
    ASSERT_TRUE(fs::exists(prefix / "bin/tavu"));

    WebDriverSession session(prefix / "bin/tavu");
    ASSERT_TRUE(session.started());
    EXPECT_EQ(session.get("/title"), "朗序 · 工作台");
    EXPECT_EQ(session.get("/url"), "tavu://localhost/index.html");
    const std::string png = session.get("/screenshot").get<std::string>();
    EXPECT_TRUE(png.starts_with("iVBORw0KGgo")) << png.substr(0, 40); // base64 of the PNG magic
    EXPECT_GT(png.size(), 1000u);
}

// With a session bus, a second start with a URL hands it to the running app and ends.
TEST(WebDriver, SecondStartHandsItsUrlToTheRunningApp) {
    const fs::path binary = fs::path(TAVU_BUILD_DIR) / "bin/tavu";
    WebDriverSession session(binary);
    ASSERT_TRUE(session.started());
    EXPECT_EQ(session.execute("return TavuNavigation.current()"), "schedule");

    const pid_t second = spawn({binary.string(), "tavu://record/R-42"});
    int status = -1;
    ASSERT_EQ(::waitpid(second, &status, 0), second);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    json shown;
    for (int i = 0; i < 100 && shown != json({"record", "R-42"}); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        shown = session.execute(
            "return [TavuNavigation.current(), document.getElementById('record-id').textContent]");
    }
    EXPECT_EQ(shown, json({"record", "R-42"}));
}

} // namespace
} // namespace tavu
