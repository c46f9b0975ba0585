// An export through the real message path (page -> web process -> app -> file): the app's page
// hands over a Base64 text of the largest accepted size (70 MiB), through the bridge's saveFile
// and, for comparison, inside the message's JSON; timed from the call to the file in place (the
// sheet offering it is up), with the longest stall of the app's main loop meanwhile and how far
// the app's peak memory rises, as a multiple of the text. Needs an X display and a session bus:
//   xvfb-run -a dbus-run-session -- build/default/bin/bench_export_app
#include "file_export.h"
#include "preferences.h"
#include "workspace_view_controller.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <adwaita.h>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Milliseconds = std::chrono::duration<double, std::milli>;

void runUntil(const std::function<bool()>& done) {
    while (!done())
        g_main_context_iteration(nullptr, TRUE);
}

long statusKilobytes(const char* field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with(field))
            return std::stol(line.substr(std::string_view(field).size()));
    return 0;
}

// The dialog the app offers the file in, once it is up.
AdwMessageDialog* sheet() {
    constexpr std::string_view kFile = "big.csv";
    GListModel* toplevels = gtk_window_get_toplevels();
    for (guint i = 0; i < g_list_model_get_n_items(toplevels); ++i) {
        GObject* item = G_OBJECT(g_list_model_get_item(toplevels, i));
        g_object_unref(item); // the list keeps it
        if (ADW_IS_MESSAGE_DIALOG(item) && gtk_widget_get_visible(GTK_WIDGET(item)) &&
            std::string_view(adw_message_dialog_get_body(ADW_MESSAGE_DIALOG(item))).find(kFile) !=
                std::string_view::npos)
            return ADW_MESSAGE_DIALOG(item);
    }
    return nullptr;
}

struct Stalls {
    Clock::time_point last = Clock::now();
    double longest = 0;
};

} // namespace

int main() {
    char home[] = "/tmp/tavu-export-app-bench-XXXXXX";
    if (!::mkdtemp(home))
        return 1;
    for (const char* variable :
         {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "TMPDIR"})
        g_setenv(variable, home, TRUE);
    gtk_init();
    adw_init();
    // A studio server is known, so the app asks for none.
    tavu::KeyFilePreferences().set("tavu.serverURL", "https://studio.example");
    GtkWindow* window = GTK_WINDOW(gtk_window_new());
    gtk_window_set_default_size(window, 1100, 760);
    auto controller = std::make_unique<tavu::WorkspaceViewController>();
    gtk_window_set_child(window, controller->view());
    controller->viewDidLoad();
    gtk_window_present(window);
    bool loaded = false;
    g_signal_connect(controller->webView(), "load-changed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, bool* loaded) {
                         *loaded = *loaded || event == WEBKIT_LOAD_FINISHED;
                     }),
                     &loaded);
    runUntil([&] { return loaded; });

    // The text, made in the page before the clock starts.
    const std::string groups = std::to_string(tavu::kLongestExportBase64 / 4);
    const std::string prepare = "window.benchText = 'QUJD'.repeat(" + groups + ");";
    bool prepared = false;
    webkit_web_view_evaluate_javascript(
        controller->webView(), prepare.c_str(), -1, nullptr, nullptr, nullptr,
        +[](GObject*, GAsyncResult*, gpointer done) { *static_cast<bool*>(done) = true; },
        &prepared);
    runUntil([&] { return prepared; });

    // The main loop's longest gap between two ticks of a 5 ms timer.
    Stalls stalls;
    g_timeout_add(
        5,
        +[](gpointer data) -> gboolean {
            auto* stalls = static_cast<Stalls*>(data);
            const auto now = Clock::now();
            stalls->longest = std::max(stalls->longest, Milliseconds(now - stalls->last).count());
            stalls->last = now;
            return G_SOURCE_CONTINUE;
        },
        &stalls);

    // The bridge's saveFile (the text beside the message), and a body the page wrote itself
    // with its own JSON form (the text inside the JSON, as every export travelled before).
    const struct {
        const char* name;
        const char* script;
    } ways[] = {
        {"saveFile", "OrvexNative.saveFile('big.csv', 'text/csv', benchText);"},
        {"inside the JSON",
         "webkit.messageHandlers.tavu.postMessage({toJSON() { return {action: 'export', "
         "name: 'big.csv', base64: benchText}; }});"},
    };
    const auto median = [](std::vector<double> values) {
        std::ranges::sort(values);
        return values[values.size() / 2];
    };
    const double text = double(tavu::kLongestExportBase64) / 1048576;
    constexpr int kRounds = 5;
    std::printf("%.0f MiB of Base64 from the page to the file in place, %d rounds, medians\n", text,
                kRounds);
    std::printf("%-18s %10s %12s %14s\n", "", "time ms", "stall ms", "peak rise ×");
    for (const auto& way : ways) {
        std::vector<double> times, stallTimes, rises;
        for (int round = 0; round < kRounds; ++round) {
            std::ofstream("/proc/self/clear_refs") << "5"; // the peak starts again from now
            const long before = statusKilobytes("VmRSS:");
            stalls.last = Clock::now();
            stalls.longest = 0;
            const auto start = Clock::now();
            webkit_web_view_evaluate_javascript(controller->webView(), way.script, -1, nullptr,
                                                nullptr, nullptr, nullptr, nullptr);
            runUntil([] { return sheet() != nullptr; });
            times.push_back(Milliseconds(Clock::now() - start).count());
            // A few more ticks, so that a stall just before the sheet came is counted too.
            const auto settled = Clock::now() + std::chrono::milliseconds(50);
            runUntil([&] { return Clock::now() > settled; });
            stallTimes.push_back(stalls.longest);
            rises.push_back(double(statusKilobytes("VmHWM:") - before) / 1024 / text);
            adw_message_dialog_response(sheet(), "cancel");
            gtk_window_close(GTK_WINDOW(sheet()));
            runUntil([] { return sheet() == nullptr; });
        }
        std::printf("%-18s %10.0f %12.0f %14.2f\n", way.name, median(times), median(stallTimes),
                    median(rises));
    }
    std::printf("goals for saveFile: time <= 500 ms, stall <= 250 ms, peak rise <= 1.2 ×\n");
    controller.reset();
    gtk_window_destroy(window);
    fs::remove_all(home);
    return 0;
}
