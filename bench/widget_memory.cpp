// Memory of the widget extension:
//  1. peak RSS of `tavu-widgets --render` (one timeline against a loopback studio server, one
//     card drawn to a PNG, no display);
//  2. RSS of the widget host with both widgets on screen against a bare GTK 4 window, measured
//     in the same run (needs an X display: xvfb-run -a build/default/bin/bench_widget_memory).
#include "loopback_server.h"
#include "widget_data.h"

#include "process_memory.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

#include <gtk/gtk.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

pid_t spawn(std::vector<std::string> arguments) {
    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ);
    return pid;
}

using tavu::bench::rssKilobytes;

// RSS of a process a while after its start, once its windows are up.
long settledRss(std::vector<std::string> command) {
    const pid_t pid = spawn(std::move(command));
    std::this_thread::sleep_for(3s);
    const long rss = rssKilobytes(pid);
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    return rss;
}

int bareWindow() {
    gtk_init();
    GtkWidget* window = gtk_window_new();
    gtk_window_set_default_size(GTK_WINDOW(window), 364, 233);
    gtk_window_present(GTK_WINDOW(window));
    for (;;)
        g_main_context_iteration(nullptr, TRUE);
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--bare-window")
        return bareWindow();

    char home[] = "/tmp/tavu-bench-XXXXXX";
    if (!::mkdtemp(home))
        return 1;
    ::setenv("XDG_DATA_HOME", home, 1);
    tavu::test::LoopbackServer server;
    server.server.Get(
        "/api/counselor/widget", [](const httplib::Request& request, httplib::Response& response) {
            nlohmann::json sessions = nlohmann::json::array();
            for (int i = 0; i < 4; ++i)
                sessions.push_back({{"start", "09:00"},
                                    {"end", "09:50"},
                                    {"name", "张*"},
                                    {"id", "R" + std::to_string(i)},
                                    {"startEpoch", 1},
                                    {"endEpoch", 2}});
            response.set_content(nlohmann::json{{"loggedIn", true},
                                                {"date", request.get_param_value("date")},
                                                {"count", 4},
                                                {"sessions", sessions}}
                                     .dump(),
                                 "application/json");
        });
    server.start();
    tavu::WidgetData::publish("{}", "bench-token", server.url(""), true);

    const fs::path self = fs::read_symlink("/proc/self/exe");
    const std::string widgets = (self.parent_path() / "tavu-widgets").string();
    const std::string png = std::string(home) + "/card.png";

    long peak = 0;
    for (int i = 0; i < 5; ++i) {
        const pid_t pid = spawn({widgets, "--render", "TaVuSchedule", "--out", png});
        int status = 0;
        rusage usage{};
        ::wait4(pid, &status, 0, &usage);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            return 1;
        peak = std::max(peak, usage.ru_maxrss);
    }
    std::printf("tavu-widgets --render peak RSS        %8.1f MB (target <= 30 MB)\n",
                peak / 1024.0);

    if (std::getenv("DISPLAY")) {
        long host = 0, bare = 0;
        for (int i = 0; i < 3; ++i) {
            bare += settledRss({self.string(), "--bare-window"});
            host += settledRss({widgets});
        }
        std::printf("bare GTK 4 window RSS                 %8.1f MB\n", bare / 3 / 1024.0);
        std::printf("widget host, both widgets RSS         %8.1f MB\n", host / 3 / 1024.0);
        std::printf("ratio                                 %8.2f (target <= 1.1)\n",
                    double(host) / double(bare));
    }
    server.stop();
    fs::remove_all(home);
    return 0;
}
