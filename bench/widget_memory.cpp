// Memory of the widget extension, each against its baseline, measured alternately in one run:
//  1. peak RSS of `tavu-widgets --render` (signed in: one timeline from a loopback studio
//     server; signed out: none), one card drawn to a PNG without a display, against
//     bench_card_baseline doing the same work with cairo, pango and (signed in) one libcurl GET;
//  2. RSS of the widget host with both widgets on screen against bare GTK 4 windows of the same
//     sizes showing the cards' text, drawn the way the host draws (cairo, GL disabled), and
//     against the same windows after one libcurl GET of the day (the host's HTTPS client), with a
//     day of 4 sessions and of 4,000; and with 4,000, the CPU time of each reload the app asks
//     for after a publish (the GET, its parse, the cache written, the changed card drawn again)
//     against a GET, a parse and a card drawn with cairo and pango of the same day in this
//     program, and of a reload to the same day against a GET and a parse
//     (needs an X display: xvfb-run -a build/default/bin/bench_widget_memory).
#include "loopback_server.h"
#include "renderer_choice.h"
#include "widget_center.h"
#include "widget_data.h"

#include "process_memory.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <thread>

#include <curl/curl.h>
#include <gtk/gtk.h>
#include <pango/pangocairo.h>
#include <signal.h>
#include <sstream>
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

// The CPU time of the calling thread, in milliseconds.
double threadCpuMilliseconds() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// The CPU time a process has used (all its threads), in milliseconds.
double processCpuMilliseconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    const std::string content((std::istreambuf_iterator<char>(stat)), {});
    std::istringstream fields(content.substr(content.rfind(')') + 2));
    std::string field;
    long long user = 0, system = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14)
            user = std::stoll(field);
        if (i == 15)
            system = std::stoll(field);
    }
    return double(user + system) * 1e3 / double(::sysconf(_SC_CLK_TCK));
}

// The least a reload can do: the day fetched with libcurl, parsed, and (when it changed) a card
// of it drawn with cairo and pango. Its CPU time in milliseconds.
double getParseDraw(const std::string& url, bool draw) {
    const double start = threadCpuMilliseconds();
    std::string body;
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(
        curl, CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t count, void* into) {
            static_cast<std::string*>(into)->append(data, size * count);
            return size * count;
        });
    curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    const auto day = nlohmann::json::parse(body, nullptr, false);
    if (!draw)
        return threadCpuMilliseconds() - start;
    std::string text = "<b>今日预约 " + std::to_string(day.value("count", 0)) + " 位</b>";
    for (std::size_t i = 0; i < 3 && i < day["sessions"].size(); ++i)
        text += "\n<b>" + day["sessions"][i].value("start", "") + "</b> " +
                day["sessions"][i].value("name", "");
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 364, 233);
    cairo_t* cr = cairo_create(surface);
    PangoLayout* layout = pango_cairo_create_layout(cr);
    pango_layout_set_markup(layout, text.c_str(), -1);
    pango_cairo_show_layout(cr, layout);
    g_object_unref(layout);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return threadCpuMilliseconds() - start;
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

int main() {
    char home[] = "/tmp/tavu-bench-XXXXXX";
    if (!::mkdtemp(home))
        return 1;
    // Everything the programs keep goes into the temporary home, never the user's.
    for (const char* variable : {"XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CONFIG_HOME"})
        ::setenv(variable, home, 1);
    ::setenv("GSETTINGS_BACKEND", "keyfile", 1); // the settings too, in the home
    tavu::test::LoopbackServer server;
    std::atomic<int> daySessions = 4;
    std::atomic<int> revision = 0; // the last session's name changes with it
    server.server.Get(
        "/api/counselor/widget",
        [&daySessions, &revision](const httplib::Request& request, httplib::Response& response) {
            nlohmann::json sessions = nlohmann::json::array();
            for (int i = 0; i < daySessions; ++i)
                sessions.push_back({{"start", "09:00"},
                                    {"end", "09:50"},
                                    {"name", i == daySessions - 1 && revision % 2 ? "李*" : "张*"},
                                    {"id", "R" + std::to_string(i)},
                                    {"startEpoch", 1},
                                    {"endEpoch", 2}});
            response.set_content(nlohmann::json{{"loggedIn", true},
                                                {"date", request.get_param_value("date")},
                                                {"count", daySessions.load()},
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
        long host = 0, text = 0, textGet = 0;
        constexpr int rounds = 3;
        for (int i = 0; i < rounds; ++i) {
            text += settledRss({(self.parent_path() / "bench_bare_windows").string()});
            textGet += settledRss({(self.parent_path() / "bench_bare_windows_get").string(), day});
            host += settledRss({widgets});
        }
        std::printf("bare GTK 4 windows with the text     %8.1f MiB\n", text / rounds / 1024.0);
        std::printf("  the same after one libcurl GET     %8.1f MiB\n", textGet / rounds / 1024.0);
        std::printf("widget host, both widgets            %8.1f MiB   (goal <= 43)\n",
                    host / rounds / 1024.0);
        std::printf("ratio                                %8.2f       (goal <= 1.05)\n",
                    double(host) / double(text));
        std::printf("ratio to the windows after a GET     %8.2f\n", double(host) / double(textGet));

        // Twelve widgets, the most a host shows, against the two of a first start.
        StoredWidgetsFile twelve(home);
        long many = 0;
        for (int i = 0; i < rounds; ++i)
            many += settledRss({widgets});
        std::printf("widget host, twelve widgets          %8.1f MiB   ratio to two %.2f "
                    "(goal <= 1.3)\n",
                    many / rounds / 1024.0, double(many) / double(host));
    }

    if (std::getenv("DISPLAY")) {
        // A day of 4,000 sessions, reloaded as the app asks after each publish: the day changed
        // (the last session's name, listed on the larger card: every session has ended), then as
        // the host reloads on its own every quarter of an hour, mostly to the same day.
        fs::remove(fs::path(home) / "tavu" / "widgets.json");
        daySessions = 4000;
        constexpr int reloads = 10;
        const pid_t pid = spawn({widgets});
        std::this_thread::sleep_for(3s);
        const auto reloadCpu = [&](bool changed) {
            const double before = processCpuMilliseconds(pid);
            for (int i = 0; i < reloads; ++i) {
                revision += changed ? 1 : 0;
                tavu::WidgetCenter::reloadAllTimelines();
                std::this_thread::sleep_for(500ms);
            }
            return (processCpuMilliseconds(pid) - before) / reloads;
        };
        const double changedReload = reloadCpu(true);
        const double sameReload = reloadCpu(false);
        std::this_thread::sleep_for(1s);
        const long rss = rssKilobytes(pid);
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
        double bare = 0, bareSame = 0;
        for (int i = 0; i < reloads; ++i) {
            bare += getParseDraw(day, true) / reloads;
            bareSame += getParseDraw(day, false) / reloads;
        }
        std::printf("widget host, both widgets, 4,000 sessions, after %d reloads %8.1f MiB   (goal "
                    "<= 48)\n",
                    2 * reloads, rss / 1024.0);
        std::printf("a reload's CPU time, 4,000 sessions, the day changed  %8.1f ms    GET, parse, "
                    "draw %.1f ms   ratio %.2f (goal <= 1.5)\n",
                    changedReload, bare, changedReload / bare);
        std::printf("a reload's CPU time, 4,000 sessions, the same day     %8.1f ms    GET, parse "
                    "%.1f ms         ratio %.2f\n",
                    sameReload, bareSame, sameReload / bareSame);
    }
    server.stop();
    fs::remove_all(home);
    return 0;
}
