// The app's main loop while the page works it hard: the longest gap between two ticks of a 5 ms
// timer on the app's main loop (the app's own controller, its real engine and web process),
// during each load below, against the same amount of work done without the app: the same
// messages posted to a script-message handler of the engine's own that takes them and does
// nothing, the same bytes fetched by the page instead of downloaded, the zoom not stored. Those
// stalls are the floor the engine itself sets. Exports the app drops because too many wait for
// the user are counted apart. Needs an X display and a session bus:
//   xvfb-run -a dbus-run-session -- build/default/bin/bench_ui_stall [rounds] [row name part]
#include "file_io.h"
#include "gobject_ptr.h"
#include "preferences.h"
#include "renderer.h"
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

// The script world where the engine's own message handler is (the app's bridge is in the page's
// own world, where the app defines `webkit` itself).
constexpr char kEngineWorld[] = "engine";

// Runs `script` in the page (in `world`, the page's own when null) and waits for its answer,
// which comes after the messages it posted.
void evaluate(WebKitWebView* view, const std::string& script, const char* world = nullptr) {
    bool done = false;
    webkit_web_view_evaluate_javascript(
        view, script.c_str(), -1, world, nullptr, nullptr,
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

// The engine's own handler, which takes every message and does nothing with it.
constexpr char kEngineHandler[] = "engine";

// `message` posted to the engine's own handler instead of the app's.
std::string toEngine(std::string script) {
    const std::string ours = "webkit.messageHandlers.tavu.",
                      theirs = "webkit.messageHandlers.engine.";
    for (std::size_t at = 0; (at = script.find(ours, at)) != std::string::npos; at += theirs.size())
        script.replace(at, ours.size(), theirs);
    return script;
}

// `count` publishes, each of a day of `sessions` sessions as the studio server gives it.
std::string publishes(int count, int sessions = 1) {
    return "const day = {loggedIn: true, date: '2026-12-18', count: " + std::to_string(sessions) +
           ", sessions: Array.from({length: " + std::to_string(sessions) +
           "}, (_, n) => ({start: '09:00', end: '09:50', name: '张*', id: String(1000 + n), "
           "startEpoch: 1781234567000 + n, endEpoch: 1781237567000 + n}))};" +
           burst(count, "{action: 'widget', snapshot: JSON.stringify({...day, i}), token: 'token-' "
                        "+ i, server: 'https://studio.example', masked: true}");
}

std::string downloadOf(const char* file) {
    return std::string("const a = document.createElement('a'); a.href = '") + file +
           "'; a.download = ''; document.body.append(a); a.click(); a.remove();";
}

// Runs the body of an async function in the page and waits until its promise settles.
void evaluateAsync(WebKitWebView* view, const std::string& body) {
    bool done = false;
    webkit_web_view_call_async_javascript_function(
        view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
        +[](GObject*, GAsyncResult*, gpointer done) { *static_cast<bool*>(done) = true; }, &done);
    runUntil([&] { return done; });
}

// How many exports the app dropped (it logs each).
int droppedExports = 0;

GLogWriterOutput countDrops(GLogLevelFlags level, const GLogField* fields, gsize count, gpointer) {
    for (gsize i = 0; i < count; ++i)
        if (std::string_view(fields[i].key) == "MESSAGE" && fields[i].length < 0 &&
            std::string_view(static_cast<const char*>(fields[i].value))
                .starts_with("an export is dropped"))
            ++droppedExports;
    return g_log_writer_default(level, fields, count, nullptr);
}

// Tells the session bus to start services (the settings' dconf) with their files in `home`.
bool settingsServiceIn(const char* home) {
    const tavu::GObjectPtr<GDBusConnection> bus(
        g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
    if (!bus)
        return false;
    GVariantBuilder environment;
    g_variant_builder_init(&environment, G_VARIANT_TYPE("a{ss}"));
    g_variant_builder_add(&environment, "{ss}", "XDG_CONFIG_HOME", home);
    const tavu::VariantPtr reply(g_dbus_connection_call_sync(
        bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "UpdateActivationEnvironment", g_variant_new("(a{ss})", &environment), nullptr,
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr));
    return reply != nullptr;
}

double loadAverage() {
    double load = 0;
    return ::getloadavg(&load, 1) == 1 ? load : -1;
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
    // The settings as a desktop keeps them (dconf, whose service writes them off the app's main
    // loop), in the home: the service the bus starts is told where the home is.
    g_setenv("GSETTINGS_BACKEND", "dconf", TRUE);
    if (!settingsServiceIn(home)) {
        std::fprintf(stderr, "the session bus did not take the settings' home\n");
        return 1;
    }
    g_log_set_writer_func(countDrops, nullptr, nullptr);
    // The window and the engine draw as the app chooses on this machine (without a GPU: cairo,
    // the engine without GL).
    const bool gl = tavu::startRenderer({gtk_get_major_version(), gtk_get_minor_version()}) ==
                    tavu::Renderer::Gl;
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
    configuration.hardwareAcceleration = gl;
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
    webkit_user_content_manager_register_script_message_handler(
        webkit_web_view_get_user_content_manager(view), kEngineHandler, kEngineWorld);
    for (const char* world : {static_cast<const char*>(nullptr), kEngineWorld})
        evaluate(view, "window.benchFiller = 'x'.repeat(60 * 1000 * 1000); 0", world);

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
    const auto lockedPublishes = [&](bool app) {
        const auto container = tavu::WidgetData::container();
        // Another holder of the store's lock (a widget storing its answer) for the whole row.
        const tavu::FileLock widget(*container / tavu::WidgetData::lockFile,
                                    std::chrono::milliseconds(0));
        for (int i = 0; i < 10; ++i) {
            const std::string one =
                burst(1, "{action: 'widget', snapshot: '{}', token: 'locked-" + std::to_string(i) +
                             "', server: 'https://studio.example', masked: true}");
            if (app)
                evaluate(view, one);
            else
                evaluate(view, toEngine(one), kEngineWorld);
        }
    };
    // The app's work and the engine's floor for the same script.
    const auto both = [&](std::string script) {
        return std::pair<std::function<void()>, std::function<void()>>(
            [&view, script] { evaluate(view, script); },
            [&view, script] { evaluate(view, toEngine(script), kEngineWorld); });
    };

    struct Load {
        const char* name;
        std::function<void()> work;
        std::function<void()> baseline;
    };
    const auto load = [](const char* name,
                         std::pair<std::function<void()>, std::function<void()>> work) {
        return Load{name, std::move(work.first), std::move(work.second)};
    };
    const Load loads[] = {
        load("1,000 publishes", both(publishes(1000))),
        load("10 publishes, 4,000 sessions", both(publishes(10, 4000))),
        // The page starts anew with the last address: the floor reloads it too.
        {"1,000 server changes",
         [&] {
             evaluate(view, burst(1000, "{action: 'server', url: 'https://s' + i + '.example'}"));
         },
         [&] {
             evaluate(view,
                      toEngine(burst(1000, "{action: 'server', url: 'https://s' + i + "
                                           "'.example'}")) +
                          "location.reload();",
                      kEngineWorld);
         }},
        load("one 60 MB message", both(burst(1, "{action: 'none', filler: benchFiller}"))),
        load("one export (its share sheet)",
             both(burst(1, "{action: 'export', name: 'a' + i + '.csv', base64: 'QUJD'}"))),
        load("1,000 exports",
             both(burst(1000, "{action: 'export', name: 'a' + i + '.csv', base64: 'QUJD'}"))),
        load("100,000 small messages", both(burst(100000, "{action: 'none'}"))),
        {"a 50 MiB download", [&] { evaluate(view, downloadOf("big.bin")); },
         [&] { evaluateAsync(view, "await (await fetch('big.bin')).arrayBuffer(); return 0;"); }},
        {"20 zoom notches", [&] { zoomNotches(true); }, [&] { zoomNotches(false); }},
        {"10 publishes, lock held", [&] { lockedPublishes(true); },
         [&] { lockedPublishes(false); }},
    };

    const auto median = [](std::vector<double> values) {
        std::ranges::sort(values);
        return values[values.size() / 2];
    };
    std::printf("longest main-loop stall, ms (median of %d rounds; work, then its baseline)\n",
                rounds);
    std::printf("%-30s %10s %10s\n", "", "app", "engine");
    bool met = true;
    for (const auto& load : loads) {
        if (std::string_view(load.name).find(only) == std::string_view::npos)
            continue;
        std::vector<double> work, floor;
        droppedExports = 0;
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
        met = met && app <= 50;
        std::printf("%-30s %10.1f %10.1f", load.name, app, median(floor));
        if (droppedExports > 0)
            std::printf("   (%d of %d exports dropped, too many waiting for the user)",
                        droppedExports / rounds, 1000);
        std::printf("\n");
    }
    std::printf("goal: <= 50 ms in every row: %s; load average %.2f\n", met ? "met" : "NOT met",
                loadAverage());
    closeDialogs(window);
    controller.reset();
    gtk_window_destroy(window);
    fs::remove_all(home);
    return 0;
}
