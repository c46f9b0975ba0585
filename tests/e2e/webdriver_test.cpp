// The real program, driven by WebDriver (WebKitWebDriver) through `tavu --automation`.
#include "test_environment.h"
#include "webdriver_session.h"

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
using test::spawn;
using test::WebDriverSession;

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
