// Memory of the widget extension, each against its baseline, measured alternately in one run:
//  1. peak RSS of `tavu-widgets --render` (signed in: one timeline from a loopback studio
//     server; signed out: none), one card drawn to a PNG without a display, against
//     bench_card_baseline doing the same work with cairo, pango and (signed in) one libcurl GET;
//  2. RSS of the widget host with both widgets on screen against bare GTK 4 windows of the same
//     sizes showing the cards' text, drawn the way the host draws (cairo, GL disabled)
//     (needs an X display: xvfb-run -a build/default/bin/bench_widget_memory).
#include "loopback_server.h"
#include "renderer_choice.h"
#include "widget_data.h"

#include "process_memory.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

#include <gtk/gtk.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using tavu::bench::rssKilobytes;
using tavu::bench::spawn;

// RSS of a process a while after its start, once its windows are up.
long settledRss(std::vector<std::string> command) {
    const pid_t pid = spawn(std::move(command));
    std::this_thread::sleep_for(3s);
    const long rss = rssKilobytes(pid);
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    return rss;
}

// The baseline: bare GTK 4 windows of the widgets' sizes, undecorated like them, showing text
// like the cards' (the same typeface in the same weights, Chinese included).
int bareWindows() {
    tavu::setRendererEnvironment(tavu::Renderer::Cairo,
                                 {gtk_get_major_version(), gtk_get_minor_version()});
    gtk_init();
    const char* texts[] = {
        "2026年12月15日\n<b>今日预约 4 位</b>\n<b>新建预约</b>\n朗序 · 来访日程",
        "2026年12月15日\n<b>今日预约 4 位</b>\n<b>09:00–09:50</b> 张*  <b>咨询记录</b>\n"
        "<b>09:00–09:50</b> 张*  <b>咨询记录</b>\n<b>09:00–09:50</b> 张*  <b>咨询记录</b>\n"
        "另有 1 条 · 打开查看全部\n<b>新建预约</b>  <b>新建来访</b>\n朗序 · 来访日程"};
    const std::pair<int, int> sizes[] = {{170, 170}, {364, 233}};
    for (int i = 0; i < 2; ++i) {
        GtkWidget* window = gtk_window_new();
        gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
        gtk_window_set_default_size(GTK_WINDOW(window), sizes[i].first, sizes[i].second);
        GtkWidget* label = gtk_label_new(nullptr);
        gtk_label_set_markup(GTK_LABEL(label), texts[i]);
        gtk_window_set_child(GTK_WINDOW(window), label);
        gtk_window_present(GTK_WINDOW(window));
    }
    for (;;)
        g_main_context_iteration(nullptr, TRUE);
}

// A placements file of twelve widgets in `home` while it lives.
struct StoredWidgetsFile {
    fs::path file;
    explicit StoredWidgetsFile(const fs::path& home) : file(home / "tavu" / "widgets.json") {
        nlohmann::json widgets = nlohmann::json::array();
        for (int i = 0; i < 12; ++i)
            widgets.push_back(
                {{"kind", i % 2 ? "TaVuSchedule" : "TaVuCount"}, {"x", 20 * i}, {"y", 20 * i}});
        fs::create_directories(file.parent_path());
        std::ofstream(file) << nlohmann::json{{"widgets", widgets}}.dump();
    }
    ~StoredWidgetsFile() { fs::remove(file); }
};

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--bare-windows")
        return bareWindows();

    char home[] = "/tmp/tavu-bench-XXXXXX";
    if (!::mkdtemp(home))
        return 1;
    // Everything the programs keep goes into the temporary home, never the user's.
    for (const char* variable : {"XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CONFIG_HOME"})
        ::setenv(variable, home, 1);
    ::setenv("GSETTINGS_BACKEND", "keyfile", 1); // the settings too, in the home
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
    const std::string baseline = (self.parent_path() / "bench_card_baseline").string();
    const std::string baselineGet = (self.parent_path() / "bench_card_baseline_get").string();
    const std::string png = std::string(home) + "/card.png";

    const auto peakRss = [](std::vector<std::string> command) {
        const pid_t pid = spawn(std::move(command));
        int status = 0;
        rusage usage{};
        ::wait4(pid, &status, 0, &usage);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            std::exit(1);
        return usage.ru_maxrss;
    };
    const std::string day = server.url("/api/counselor/widget?date=2026-12-15&mask=1");
    for (const bool signedIn : {true, false}) {
        if (!signedIn)
            tavu::WidgetData::publish("{}", "", "", true);
        long render = 0, bare = 0;
        for (int i = 0; i < 5; ++i) {
            render = std::max(render, peakRss({widgets, "--render", "TaVuSchedule", "--out", png}));
            bare = std::max(bare,
                            signedIn ? peakRss({baselineGet, png, day}) : peakRss({baseline, png}));
        }
        std::printf("--render, signed %-3s peak RSS        %8.1f MiB\n", signedIn ? "in" : "out",
                    render / 1024.0);
        std::printf("  cairo + pango%s                %8.1f MiB   ratio %.2f (goal <= 1.05)\n",
                    signedIn ? " + GET" : "      ", bare / 1024.0, double(render) / double(bare));
    }

    if (std::getenv("DISPLAY")) {
        tavu::WidgetData::publish("{}", "bench-token", server.url(""), true);
        long host = 0, text = 0;
        constexpr int rounds = 3;
        for (int i = 0; i < rounds; ++i) {
            text += settledRss({self.string(), "--bare-windows"});
            host += settledRss({widgets});
        }
        std::printf("bare GTK 4 windows with the text     %8.1f MiB\n", text / rounds / 1024.0);
        std::printf("widget host, both widgets            %8.1f MiB   (goal <= 45)\n",
                    host / rounds / 1024.0);
        std::printf("ratio                                %8.2f       (goal <= 1.25)\n",
                    double(host) / double(text));

        // Twelve widgets, the most a host shows, against the two of a first start.
        StoredWidgetsFile twelve(home);
        long many = 0;
        for (int i = 0; i < rounds; ++i)
            many += settledRss({widgets});
        std::printf("widget host, twelve widgets          %8.1f MiB   ratio to two %.2f "
                    "(goal <= 1.3)\n",
                    many / rounds / 1024.0, double(many) / double(host));
    }
    server.stop();
    fs::remove_all(home);
    return 0;
}
