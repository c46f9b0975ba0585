// Whether the app's web process grows with use: signed in to the demo studio server, the page
// refreshes its schedule every 3 s and is reloaded every 30 s (the defaults), in the app's own
// controller and, side by side in the same run, in a bare web view on the same engine
// configuration (the same content over the same scheme, the same bridge script given once, the
// engine's own message handler taking the page's messages, no extension and no controller), so
// that both pages fetch, publish and draw the day alike. Both draw as the app does on this
// machine (without GL where there is no GPU). The web processes' RSS is sampled at every reload,
// PSS beside it. Needs an X display, a session bus and the demo server beside it:
//   xvfb-run -a dbus-run-session -- build/default/bin/bench_web_soak [minutes] [reload seconds]
#include "local_content_handler.h"
#include "page_scripts.h"
#include "preferences.h"
#include "process_memory.h"
#include "renderer.h"
#include "web_view_builder.h"
#include "widget_data.h"
#include "workspace_view_controller.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <thread>

#include <adwaita.h>
#include <httplib.h>
#include <nlohmann/json.hpp>
#include <signal.h>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
constexpr char kStartPage[] = "tavu://localhost/index.html";
constexpr int kPort = 18797;

void runUntil(const std::function<bool()>& done) {
    while (!done())
        g_main_context_iteration(nullptr, TRUE);
}

// The engine's web processes among this process's descendants.
std::set<pid_t> webProcesses() {
    std::set<pid_t> found;
    for (const pid_t pid : tavu::bench::processTree(::getpid())) {
        std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
        std::string name;
        std::getline(comm, name);
        if (name.starts_with("WebKitWebProces"))
            found.insert(pid);
    }
    return found;
}

void waitForLoad(WebKitWebView* view) {
    bool loaded = false;
    const gulong handler = g_signal_connect(
        view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, bool* loaded) {
            *loaded = *loaded || event == WEBKIT_LOAD_FINISHED;
        }),
        &loaded);
    runUntil([&] { return loaded; });
    g_signal_handler_disconnect(view, handler);
}

void refresh(WebKitWebView* view) {
    webkit_web_view_evaluate_javascript(
        view, "document.querySelector('[data-action=refresh]')?.click(); 0", -1, nullptr, nullptr,
        nullptr, nullptr, nullptr);
}

double mebibytes(pid_t pid) {
    return double(tavu::bench::rssKilobytes(pid)) / 1024;
}

double pssMebibytes(pid_t pid) {
    return double(tavu::bench::pssKilobytes(pid)) / 1024;
}

} // namespace

int main(int argc, char** argv) {
    const double minutes = argc > 1 ? std::atof(argv[1]) : 10;
    const int reloadSeconds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 30;
    char home[] = "/tmp/tavu-web-soak-bench-XXXXXX";
    if (!::mkdtemp(home))
        return 1;
    for (const char* variable :
         {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "TMPDIR"})
        g_setenv(variable, home, TRUE);
    g_setenv("GSETTINGS_BACKEND", "keyfile", TRUE); // the settings too, in the home

    // The demo studio server, and a session of its own.
    const fs::path server = fs::canonical("/proc/self/exe").parent_path() / "tavu-demo-server";
    const pid_t demo = tavu::bench::spawn(
        {server.string(), "--port", std::to_string(kPort), "--user", "demo", "--password", "soak"});
    httplib::Client client("127.0.0.1", kPort);
    auto signIn = client.Post("/api/auth/login", R"({"username":"demo","password":"soak"})",
                              "application/json");
    for (int attempt = 0; attempt < 100 && !signIn; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50)); // the server is starting
        signIn = client.Post("/api/auth/login", R"({"username":"demo","password":"soak"})",
                             "application/json");
    }
    if (!signIn || signIn->status != 200) {
        std::fprintf(stderr, "the demo server did not sign in\n");
        ::kill(demo, SIGTERM);
        return 1;
    }
    const std::string address = "http://127.0.0.1:" + std::to_string(kPort);
    const std::string token = nlohmann::json::parse(signIn->body).value("token", "");
    tavu::SettingsPreferences().set("tavu.serverURL", address);
    tavu::WidgetData::publish("{}", token, address, true);

    // As the app draws on this machine.
    const bool gl = tavu::startRenderer({gtk_get_major_version(), gtk_get_minor_version()}) ==
                    tavu::Renderer::Gl;
    gtk_init();
    adw_init();
    tavu::WorkspaceViewController::Configuration configuration;
    configuration.hardwareAcceleration = gl;
    GtkWindow* appWindow = GTK_WINDOW(gtk_window_new());
    gtk_window_set_default_size(appWindow, 1100, 760);
    auto controller = std::make_unique<tavu::WorkspaceViewController>(std::move(configuration));
    gtk_window_set_child(appWindow, controller->view());
    controller->viewDidLoad();
    gtk_window_present(appWindow);
    waitForLoad(controller->webView());
    const std::set<pid_t> ofApp = webProcesses();

    const auto bare =
        tavu::buildWebView({.localContent = std::make_shared<tavu::LocalContentHandler>(),
                            .extensionDirectory = std::nullopt,
                            .automation = false,
                            .hardwareAcceleration = gl});
    // The page's messages go to the engine's own handler, which takes them and does nothing.
    webkit_user_content_manager_register_script_message_handler(bare.userContent.get(), "tavu",
                                                                nullptr);
    const tavu::UniquePtr<WebKitUserScript, webkit_user_script_unref> bridge(webkit_user_script_new(
        tavu::bridgeScript(address, token).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
    webkit_user_content_manager_add_script(bare.userContent.get(), bridge.get());
    GtkWindow* bareWindow = GTK_WINDOW(gtk_window_new());
    gtk_window_set_default_size(bareWindow, 1100, 760);
    gtk_window_set_child(bareWindow, GTK_WIDGET(bare.webView.get()));
    gtk_window_present(bareWindow);
    webkit_web_view_load_uri(bare.webView.get(), kStartPage);
    waitForLoad(bare.webView.get());
    std::set<pid_t> ofBare = webProcesses();
    for (const pid_t pid : ofApp)
        ofBare.erase(pid);
    if (ofApp.size() != 1 || ofBare.size() != 1) {
        std::fprintf(stderr, "expected one web process each, found %zu and %zu\n", ofApp.size(),
                     ofBare.size());
        ::kill(demo, SIGTERM);
        return 1;
    }
    const pid_t appProcess = *ofApp.begin();
    const pid_t bareProcess = *ofBare.begin();

    std::printf("web process RSS, MiB: refresh every 3 s, reload every %d s, %.1f min\n",
                reloadSeconds, minutes);
    std::printf("GL: %s\n%8s %10s %10s %10s %10s\n", gl ? "yes" : "no (cairo)", "minute", "app",
                "bare", "app PSS", "bare PSS");
    const auto start = Clock::now();
    const auto end = start + std::chrono::duration<double, std::ratio<60>>(minutes);
    auto nextRefresh = start + std::chrono::seconds(3);
    auto nextReload = start + std::chrono::seconds(reloadSeconds);
    // The first minute warms the engines up (caches, the first compilations): growth is counted
    // from the first sample after it.
    double firstApp = 0, firstBare = 0, firstMinute = 0, lastApp = 0, lastBare = 0;
    const auto sample = [&] {
        lastApp = mebibytes(appProcess);
        lastBare = mebibytes(bareProcess);
        const double minute =
            std::chrono::duration<double, std::ratio<60>>(Clock::now() - start).count();
        if (firstApp == 0 && (minute >= 1 || minute >= minutes / 2)) {
            firstApp = lastApp;
            firstBare = lastBare;
            firstMinute = minute;
        }
        std::printf("%8.1f %10.1f %10.1f %10.1f %10.1f\n",
                    std::chrono::duration<double, std::ratio<60>>(Clock::now() - start).count(),
                    lastApp, lastBare, pssMebibytes(appProcess), pssMebibytes(bareProcess));
        std::fflush(stdout);
    };
    sample();
    while (Clock::now() < end) {
        g_main_context_iteration(nullptr, FALSE);
        const auto now = Clock::now();
        if (now >= nextRefresh) {
            refresh(controller->webView());
            refresh(bare.webView.get());
            nextRefresh += std::chrono::seconds(3);
        }
        if (now >= nextReload) {
            sample();
            controller->reload();
            webkit_web_view_load_uri(bare.webView.get(), kStartPage);
            nextReload += std::chrono::seconds(reloadSeconds);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    sample();
    const double counted = std::max(1e-9, minutes - firstMinute);
    std::printf("growth after minute %.1f: app %+.2f MiB/min, bare %+.2f MiB/min; app / bare at "
                "the end: %.3f×\n",
                firstMinute, (lastApp - firstApp) / counted, (lastBare - firstBare) / counted,
                lastApp / lastBare);
    std::printf("goal: app <= 1.05× bare at the end: %s\n",
                lastApp <= 1.05 * lastBare ? "met" : "NOT met");
    controller.reset();
    gtk_window_destroy(appWindow);
    gtk_window_destroy(bareWindow);
    ::kill(demo, SIGTERM);
    fs::remove_all(home);
    return 0;
}
