// From the page's publish (through the app's store writer) to the widget showing the new count —
// the publish, the app's reload signal, the widget's fetch and the redraw — against the least the
// same path must do: a bare durable publish of the same two files and the widget's HTTP GET (same
// endpoint and headers), in turn in the same run. Needs an X display: xvfb-run -a
// build/default/bin/bench_publish_to_widget
#include "loopback_server.h"
#include "renderer_choice.h"
#include "store_writer.h"
#include "widget_center.h"
#include "widget_data.h"
#include "widget_host.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
using Milliseconds = std::chrono::duration<double, std::milli>;

void spinUntil(const std::function<bool()>& done) {
    while (!done())
        g_main_context_iteration(nullptr, TRUE);
}

std::size_t discard(char*, std::size_t size, std::size_t count, void*) {
    return size * count;
}

// What any durable publish must do: each file written to a temporary, synced, renamed over the
// old one, and the directory synced.
void barePublish(const std::filesystem::path& directory,
                 const std::vector<std::pair<std::string, std::string>>& files) {
    const int folder = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (const auto& [name, bytes] : files) {
        const std::string temporary = (directory / (name + ".tmp")).string();
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (::write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size()) || ::fsync(fd) != 0)
            std::abort();
        ::close(fd);
        ::rename(temporary.c_str(), (directory / name).c_str());
        ::fsync(folder);
    }
    ::close(folder);
}

// Twelve widgets (the most a host shows) after each reload: how many requests reached the server,
// and how long from the host having the new entry to every card having been painted with it.
void twelveWidgets(GtkApplication* application, std::atomic<int>& count,
                   std::atomic<int>& requests) {
    std::vector<const tavu::WidgetConfiguration*> kinds;
    for (std::size_t i = 0; i < tavu::kMostWidgets; ++i)
        kinds.push_back(&tavu::TaVuWidgets::body[i % 2]);
    tavu::WidgetHost host(application, {kinds, false});
    std::vector<int> paints(kinds.size());
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        GtkWidget* window = GTK_WIDGET(host.widgets()[i]->window());
        spinUntil([&] { return gtk_widget_get_mapped(window); });
        g_signal_connect(gtk_widget_get_frame_clock(window), "after-paint",
                         G_CALLBACK(+[](GdkFrameClock*, int* painted) { ++*painted; }), &paints[i]);
    }
    const auto shows = [&](int expected) {
        const auto entry = host.dueEntry();
        return entry && entry->headline() == "今日预约 " + std::to_string(expected) + " 位";
    };
    spinUntil([&] { return shows(count); });
    constexpr int kRounds = 30;
    std::vector<double> drawTimes;
    const int before = requests;
    for (int round = 1; round <= kRounds; ++round) {
        count = 1000 + round;
        tavu::WidgetCenter::reloadAllTimelines();
        spinUntil([&] { return shows(count); });
        const auto arrived = Clock::now();
        const std::vector<int> painted = paints;
        spinUntil([&] {
            for (std::size_t i = 0; i < paints.size(); ++i)
                if (paints[i] == painted[i])
                    return false;
            return true;
        });
        drawTimes.push_back(Milliseconds(Clock::now() - arrived).count());
    }
    std::ranges::sort(drawTimes);
    std::printf("twelve widgets: requests per reload     %7.2f (goal 1)\n",
                double(requests - before) / kRounds);
    std::printf("twelve widgets: entry -> all painted    %7.2f ms median, %.2f ms worst "
                "(goal <= one frame, 16.7 ms)\n",
                drawTimes[drawTimes.size() / 2], drawTimes.back());
}

} // namespace

int main() {
    char home[] = "/tmp/tavu-bench-XXXXXX";
    if (!::mkdtemp(home))
        return 1;
    ::setenv("XDG_DATA_HOME", home, 1);
    // The widgets draw as the widget host always does: with cairo, GL disabled.
    tavu::setRendererEnvironment(tavu::Renderer::Cairo,
                                 {gtk_get_major_version(), gtk_get_minor_version()});
    gtk_init();

    std::atomic<int> count = 0;
    std::atomic<int> requests = 0;
    tavu::test::LoopbackServer server;
    server.server.Get(
        "/api/counselor/widget", [&](const httplib::Request& request, httplib::Response& response) {
            ++requests;
            response.set_content(nlohmann::json{{"loggedIn", true},
                                                {"date", request.get_param_value("date")},
                                                {"count", count.load()},
                                                {"sessions", nlohmann::json::array()}}
                                     .dump(),
                                 "application/json");
        });
    server.start();
    tavu::WidgetData::publish("{}", "bench-token", server.url(""), true);

    GtkApplication* application = gtk_application_new(nullptr, G_APPLICATION_NON_UNIQUE);
    g_application_register(G_APPLICATION(application), nullptr, nullptr);
    auto host = std::make_unique<tavu::WidgetHost>(
        application, tavu::WidgetHost::Options{{&tavu::TaVuWidgets::body[0]}, false});
    auto& widget = *host->widgets()[0];
    GtkWidget* window = GTK_WIDGET(widget.window());
    int frames = 0;
    gtk_widget_add_tick_callback(
        window,
        [](GtkWidget*, GdkFrameClock*, gpointer data) -> gboolean {
            ++*static_cast<int*>(data);
            return G_SOURCE_CONTINUE;
        },
        &frames, nullptr);
    const auto shows = [&](int expected) {
        const auto entry = host->dueEntry();
        return entry && entry->headline() == "今日预约 " + std::to_string(expected) + " 位";
    };
    spinUntil([&] { return shows(0); });

    tavu::StoreWriter writer([](tavu::WidgetData::Publication) {});
    constexpr int kRounds = 60;
    std::vector<double> entryTimes, frameTimes, bareTimes;
    const std::filesystem::path bare = std::filesystem::path(home) / "bare";
    std::filesystem::create_directories(bare);
    const std::string credential = nlohmann::json{
        {"token", "bench-token"},
        {"server", server.url("")},
        {"masked", true}}.dump();
    // The widget's request: the same endpoint, its bearer token, compressed answers accepted.
    const std::string url = server.url("/api/counselor/widget?date=2026-12-15&mask=1");
    curl_slist* headers = curl_slist_append(nullptr, "Authorization: Bearer bench-token");
    for (int round = 1; round <= kRounds; ++round) {
        count = round;
        const auto start = Clock::now();
        // The page's publish, as the app makes it: checked here, written and announced by the
        // store writer's thread.
        writer.publish("{}", "bench-token", server.url(""), true);
        spinUntil([&] { return shows(round); });
        entryTimes.push_back(Milliseconds(Clock::now() - start).count());
        const int frame = frames; // and the redraw that shows it
        spinUntil([&] { return frames > frame; });
        frameTimes.push_back(Milliseconds(Clock::now() - start).count());

        const auto getStart = Clock::now();
        barePublish(bare, {{"snapshot.json", "{}"}, {"credential.json", credential}});
        CURL* easy = curl_easy_init();
        curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, discard);
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
        curl_easy_perform(easy);
        curl_easy_cleanup(easy);
        bareTimes.push_back(Milliseconds(Clock::now() - getStart).count());
    }
    curl_slist_free_all(headers);
    const auto median = [](std::vector<double> values) {
        std::ranges::sort(values);
        return values[values.size() / 2];
    };
    const double entry = median(entryTimes), bareTime = median(bareTimes);
    std::printf("%d rounds in turn, medians\n", kRounds);
    std::printf("publish -> the widget has the new entry %7.2f ms\n", entry);
    std::printf("publish -> widget shows the new count  %7.2f ms (including the next frame)\n",
                median(frameTimes));
    std::printf("bare durable publish + one HTTP GET     %7.2f ms\n", bareTime);
    std::printf("one frame at 60 Hz                      %7.2f ms\n", 1000.0 / 60);
    std::printf("new entry / bare publish + GET          %7.2f (goal <= 1.5, plus one frame)\n",
                entry / bareTime);
    host.reset();
    twelveWidgets(application, count, requests);
    server.stop();
    std::filesystem::remove_all(home);
    return 0;
}
