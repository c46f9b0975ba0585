// The app's main loop while the page works it hard: the longest gap between two ticks of a 5 ms
// timer on the app's main loop (the app's own controller, its real engine and web process),
// during each load below, against the same load with the app's work removed (messages of the
// same count and size that the app ignores, the zoom not stored, a download of one byte): that
// stall is the floor the engine's own message passing sets. Needs an X display and a session bus:
//   xvfb-run -a dbus-run-session -- build/default/bin/bench_ui_stall [rounds] [row name part]
#include "file_io.h"
#include "preferences.h"
#include "widget_data.h"
#include "workspace_view_controller.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <adwaita.h>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Milliseconds = std::chrono::duration<double, std::milli>;

void runUntil(const std::function<bool()>& done) {
    while (!done())
        g_main_context_iteration(nullptr, TRUE);
}

void runFor(std::chrono::milliseconds time) {
    const auto end = Clock::now() + time;
    runUntil([&] { return Clock::now() >= end; });
}

struct Stalls {
    Clock::time_point last = Clock::now();
    double longest = 0;
    void restart() {
        last = Clock::now();
        longest = 0;
    }
};

// Runs `script` in the page and waits for its answer, which comes after the messages it posted.
void evaluate(WebKitWebView* view, const std::string& script) {
    bool done = false;
    webkit_web_view_evaluate_javascript(
        view, script.c_str(), -1, nullptr, nullptr, nullptr,
        +[](GObject*, GAsyncResult*, gpointer done) { *static_cast<bool*>(done) = true; }, &done);
    runUntil([&] { return done; });
}

// A dialog of the app that is up, if any.
GtkWindow* visibleDialog(GtkWindow* main) {
    GListModel* toplevels = gtk_window_get_toplevels();
    for (guint i = 0; i < g_list_model_get_n_items(toplevels); ++i) {
        GObject* item = G_OBJECT(g_list_model_get_item(toplevels, i));
        g_object_unref(item); // the list keeps it
        if (GTK_WINDOW(item) != main && gtk_widget_get_visible(GTK_WIDGET(item)))
            return GTK_WINDOW(item);
    }
    return nullptr;
}

void closeDialogs(GtkWindow* main) {
    while (GtkWindow* dialog = visibleDialog(main)) {
        gtk_window_close(dialog);
        runFor(std::chrono::milliseconds(20));
    }
}

// A burst of `count` messages posted by the page in one go.
std::string burst(int count, const std::string& message) {
    return "for (let i = 0; i < " + std::to_string(count) +
           "; ++i) webkit.messageHandlers.tavu.postMessage(" + message + ");";
}

std::string publishes(int count, const char* action) {
    return burst(count, std::string("{action: '") + action +
                            "', snapshot: JSON.stringify({date: 'x', i}), token: 'token-' + i, "
                            "server: 'https://studio.example', masked: true}");
}

std::string downloadOf(const char* file) {
    return std::string("const a = document.createElement('a'); a.href = '") + file +
           "'; a.download = ''; document.body.append(a); a.click(); a.remove();";
}

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const std::string only = argc > 2 ? argv[2] : "";
    char home[] = "/tmp/tavu-ui-stall-bench-XXXXXX";
    if (!::mkdtemp(home))
        return 1;
    for (const char* variable :
         {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "TMPDIR"})
        g_setenv(variable, home, TRUE);
    g_setenv("GSETTINGS_BACKEND", "keyfile", TRUE); // the settings too, in the home
    gtk_init();
    adw_init();
    tavu::SettingsPreferences().set("tavu.serverURL", "https://studio.example");

    // The package's content, with a 50 MiB file and a 1-byte one to download.
    const fs::path content = fs::path(home) / "www";
    const auto packaged = tavu::LocalContentHandler::defaultContentRoot();
    if (!packaged || !fs::exists(*packaged / "index.html")) {
        std::fprintf(stderr, "the app's content is not built\n");
        return 1;
    }
    fs::copy(*packaged, content, fs::copy_options::recursive);
    tavu::writeFileAtomically(content / "big.bin", std::string(std::size_t{50} << 20, 'x'));
    tavu::writeFileAtomically(content / "small.bin", "x");

    GtkWindow* window = GTK_WINDOW(gtk_window_new());
    gtk_window_set_default_size(window, 1100, 760);
    tavu::WorkspaceViewController::Configuration configuration;
    configuration.contentRoot = [content] { return std::optional(content); };
    auto controller = std::make_unique<tavu::WorkspaceViewController>(std::move(configuration));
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
    WebKitWebView* view = controller->webView();
    evaluate(view, "window.benchFiller = 'x'.repeat(60 * 1000 * 1000); 0");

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

    const auto zoomNotches = [&](bool stored) {
        for (int notch = 0; notch < 20; ++notch) {
            const auto change = notch < 10 ? tavu::ZoomChange::In : tavu::ZoomChange::Out;
            if (stored) {
                controller->zoom(change);
            } else {
                const double level = webkit_web_view_get_zoom_level(view);
                webkit_web_view_set_zoom_level(view, tavu::zoomedLevel(level, change));
            }
            runFor(std::chrono::milliseconds(10)); // notches of a fast wheel
        }
    };
    const auto lockedPublishes = [&](const char* action) {
        const auto container = tavu::WidgetData::container();
        // Another holder of the store's lock (a widget storing its answer) for the whole row.
        const tavu::FileLock widget(*container / tavu::WidgetData::lockFile,
                                    std::chrono::milliseconds(0));
        for (int i = 0; i < 10; ++i)
            evaluate(view, burst(1, std::string("{action: '") + action +
                                        "', snapshot: '{}', token: 'locked-" + std::to_string(i) +
                                        "', server: 'https://studio.example', masked: true}"));
    };

    struct Load {
        const char* name;
        std::function<void()> work;
        std::function<void()> baseline;
    };
    const Load loads[] = {
        {"1,000 publishes", [&] { evaluate(view, publishes(1000, "widget")); },
         [&] { evaluate(view, publishes(1000, "widget-ignored")); }},
        {"1,000 server changes",
         [&] {
             evaluate(view, burst(1000, "{action: 'server', url: 'https://s' + i + '.example'}"));
         },
         [&] {
             evaluate(view, burst(1000, "{action: 'server-ignored', url: 'https://s' + i + "
                                        "'.example'}"));
         }},
        {"one 60 MB message",
         [&] { evaluate(view, burst(1, "{action: 'none', filler: benchFiller}")); },
         [&] { evaluate(view, burst(1, "{action: 'none', filler: ''}")); }},
        {"1,000 exports",
         [&] {
             evaluate(view, burst(1000, "{action: 'export', name: 'a' + i + '.csv', base64: "
                                        "'QUJD'}"));
         },
         [&] {
             evaluate(view, burst(1000, "{action: 'export-ignored', name: 'a' + i + '.csv', "
                                        "base64: 'QUJD'}"));
         }},
        {"100,000 small messages", [&] { evaluate(view, burst(100000, "{action: 'none'}")); },
         [&] { evaluate(view, burst(1, "{action: 'none'}")); }},
        {"a 50 MiB download", [&] { evaluate(view, downloadOf("big.bin")); },
         [&] { evaluate(view, downloadOf("small.bin")); }},
        {"20 zoom notches", [&] { zoomNotches(true); }, [&] { zoomNotches(false); }},
        {"10 publishes, lock held", [&] { lockedPublishes("widget"); },
         [&] { lockedPublishes("widget-ignored"); }},
    };

    const auto median = [](std::vector<double> values) {
        std::ranges::sort(values);
        return values[values.size() / 2];
    };
    std::printf("longest main-loop stall, ms (median of %d rounds; work, then its baseline)\n",
                rounds);
    std::printf("%-26s %10s %10s\n", "", "app", "baseline");
    bool met = true;
    for (const auto& load : loads) {
        if (std::string_view(load.name).find(only) == std::string_view::npos)
            continue;
        std::vector<double> work, floor;
        for (int round = 0; round < rounds; ++round) {
            for (auto* figures : {&work, &floor}) {
                closeDialogs(window);
                runFor(std::chrono::milliseconds(200));
                stalls.restart();
                (figures == &work ? load.work : load.baseline)();
                // What the workers hand back afterwards counts too.
                runFor(std::chrono::milliseconds(500));
                figures->push_back(stalls.longest);
            }
        }
        const double app = median(work);
        met = met && app <= 100;
        std::printf("%-26s %10.1f %10.1f\n", load.name, app, median(floor));
    }
    std::printf("goal: <= 100 ms in every row: %s\n", met ? "met" : "NOT met");
    closeDialogs(window);
    controller.reset();
    gtk_window_destroy(window);
    fs::remove_all(home);
    return 0;
}
