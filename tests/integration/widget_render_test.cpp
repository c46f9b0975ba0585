// The real `tavu-widgets --render` program: fetches as the widgets do, draws the card, writes
// the PNG and exits cleanly (in the sanitizer build this includes: with no leak reported).
#include "loopback_server.h"
#include "process.h"
#include "test_environment.h"
#include "widget_data.h"

#include <set>

#include <gtest/gtest.h>

namespace tavu {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Runs the program once and folds its end into one number: the exit status, 128 plus the signal
// number if it was killed (a segmentation fault, signal 11, gives 139), or -1 if waiting gave no
// status. A caller can therefore treat anything but 0 as a failure.
int renderCard(const std::string& kind, const fs::path& out) {
    const test::Process render({TAVU_BUILD_DIR "/bin/tavu-widgets", "--render", kind, "--out",
                                out.string(), "--scale", "2"});
    const auto status = render.wait();
    if (!status)
        return -1;
    return WIFEXITED(*status) ? WEXITSTATUS(*status) : 128 + WTERMSIG(*status);
}

TEST(WidgetRender, DrawsEveryKindSignedInOfflineAndSignedOut) {
    test::LoopbackServer server;
    // The answer repeats the date the program asked for and places the session relative to now, in
    // milliseconds: it starts in 3.6e6 ms (60 minutes) and ends in 6.6e6 ms (110 minutes), so it
    // is still to come whenever the test runs.
    server.server.Get(
        "/api/counselor/widget", [](const httplib::Request& request, httplib::Response& response) {
            const double now = std::chrono::duration<double, std::milli>(
                                   std::chrono::system_clock::now().time_since_epoch())
                                   .count();
            response.set_content(json{{"loggedIn", true},
                                      {"date", request.get_param_value("date")},
                                      {"count", 1},
                                      {"sessions",
                                       {{{"start", "09:00"},
                                         {"end", "09:50"},
                                         {"name", "甲"},
                                         {"id", "R-1"},
                                         {"startEpoch", now + 3.6e6},
                                         {"endEpoch", now + 6.6e6}}}}}
                                     .dump(),
                                 "application/json");
        });
    server.start();
    // The published snapshot is empty on purpose: the count of 1 checked further down can then
    // have come only from the server's answer.
    WidgetData::publish("{}", "tok", server.url(""), true);
    // The state is part of the file name, so a picture left by an earlier state cannot pass for a
    // new one.
    const auto renderAll = [&](const char* state) {
        for (const char* kind : {"TaVuCount", "TaVuSchedule"}) {
            const fs::path out = test::home() / (std::string(kind) + "-" + state + ".png");
            EXPECT_EQ(renderCard(kind, out), 0) << kind << ", " << state;
            EXPECT_TRUE(test::readFile(out).starts_with("\x89PNG")) << kind << ", " << state;
        }
    };
    renderAll("signed-in");
    // The rendering processes must have written the fetched snapshot to the shared store, where
    // this process reads it.
    EXPECT_EQ(WidgetData::read(WidgetData::scheduleFile)["count"], 1);
    // The credential and the stored snapshot stay, so the next renderings are signed in but cannot
    // reach the server.
    server.stop();
    renderAll("offline");
    // The empty token deletes both files, which leaves the last renderings with no account.
    WidgetData::publish("{}", "", "", true);
    renderAll("signed-out");
}

// Without a display, --gallery lists the kinds; wrong arguments and --help get the usage. All
// in Chinese.
TEST(WidgetGallery, WithoutADisplayListsTheKindsAndTellsVersionAndMistakes) {
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    // Puts the program's path before the arguments, sends its output to the given file and returns
    // the exit code, or -1 if there is none.
    const auto run = [](std::vector<std::string> arguments, const fs::path& out) {
        arguments.insert(arguments.begin(), TAVU_BUILD_DIR "/bin/tavu-widgets");
        return test::Process(arguments, out).exitCode().value_or(-1);
    };
    const fs::path listing = test::home() / "gallery.txt";
    ASSERT_EQ(run({"--gallery"}, listing), 0);
    // The listing's lines (a sanitizer build adds its report to the same output).
    std::multiset<std::string> lines;
    // The set sorts the lines, so the order of the listing does not matter, and being a multiset
    // it would still count a kind listed twice. TaVuCount sorts before TaVuSchedule, which is why
    // begin and rbegin find them below.
    for (const auto& line : test::lines(test::readFile(listing)))
        if (line.starts_with("TaVu"))
            lines.insert(line);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines.begin()->starts_with(
        "TaVuCount\t朗序 · 今日来访\t当日来访数量与新建预约\t小 170×170"))
        << *lines.begin();
    // The expected text stops after the width, so the height is left open.
    EXPECT_TRUE(lines.rbegin()->starts_with(
        "TaVuSchedule\t朗序 · 今日排班\t当天咨询安排、新建预约和新建来访\t中 364×"))
        << *lines.rbegin();

    for (const char* program : {"tavu-widgets", "tavu"}) {
        const fs::path version = test::home() / (std::string(program) + "-version.txt");
        // The exit code is not looked at here; the check is on the first line, which must be the
        // program's name, a space and the version.
        test::Process({TAVU_BUILD_DIR "/bin/" + std::string(program), "--version"}, version).wait();
        EXPECT_TRUE(
            test::readFile(version).starts_with(std::string(program) + " " TAVU_VERSION "\n"))
            << test::readFile(version);
    }

    // A mistake exits with 2 and names the error before the usage, whereas --help exits with 0 and
    // starts with the usage itself.
    const fs::path usage = test::home() / "usage.txt";
    EXPECT_EQ(run({"--widget", "Weather"}, usage), 2);
    EXPECT_TRUE(test::readFile(usage).starts_with("tavu-widgets：未知的小组件类型\n用法："))
        << test::readFile(usage);
    const fs::path help = test::home() / "help.txt";
    EXPECT_EQ(run({"--help"}, help), 0);
    EXPECT_TRUE(test::readFile(help).starts_with("用法：")) << test::readFile(help);
}

} // namespace
} // namespace tavu
