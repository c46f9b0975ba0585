// One start of a web host, measured from process start to the first finished load of
// index.html, then the total RSS of the process and all its descendants (the engine's web and
// network processes). Prints "<milliseconds> <rss kB>" and exits.
//   startup_host tavu   the app's workspace controller in a window
//   startup_host bare   a minimal WebKitGTK host answering the same files over its own scheme
#include "workspace_view_controller.h"

#include "package_paths.h"

#include "process_memory.h"

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

#include <adwaita.h>
#include <unistd.h>

namespace {

double millisecondsSinceProcessStart() {
    std::ifstream stat("/proc/self/stat");
    std::string content((std::istreambuf_iterator<char>(stat)), {});
    std::istringstream fields(content.substr(content.rfind(')') + 2));
    std::string field;
    for (int i = 3; i <= 22; ++i)
        fields >> field; // field 22: start time in clock ticks since boot
    const double started = std::stod(field) / static_cast<double>(sysconf(_SC_CLK_TCK));
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return (now.tv_sec + now.tv_nsec / 1e9 - started) * 1000;
}

using tavu::bench::rssKilobytes;

long treeRssKilobytes(pid_t root) {
    std::multimap<pid_t, pid_t> children;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream stat(entry.path() / "stat");
        std::string content((std::istreambuf_iterator<char>(stat)), {});
        const auto close = content.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream rest(content.substr(close + 2));
        char state;
        pid_t parent;
        rest >> state >> parent;
        children.emplace(parent, std::stoi(name));
    }
    long total = 0;
    std::vector<pid_t> pending{root};
    while (!pending.empty()) {
        const pid_t pid = pending.back();
        pending.pop_back();
        total += rssKilobytes(pid);
        for (auto [it, end] = children.equal_range(pid); it != end; ++it)
            pending.push_back(it->second);
    }
    return total;
}

void report() {
    const double elapsed = millisecondsSinceProcessStart();
    // Let the engine settle so the memory figure is the steady state after the load.
    g_usleep(500'000);
    std::printf("%.1f %ld\n", elapsed, treeRssKilobytes(getpid()));
    std::fflush(stdout);
    std::_Exit(0);
}

void serveFile(WebKitURISchemeRequest* request, gpointer) {
    const auto root = *tavu::packageDataDirectory() / "www";
    std::string path = webkit_uri_scheme_request_get_path(request);
    if (path.empty() || path == "/")
        path = "/index.html";
    char* contents = nullptr;
    gsize length = 0;
    GError* error = nullptr;
    if (!g_file_get_contents((root.string() + path).c_str(), &contents, &length, &error)) {
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    GInputStream* stream = g_memory_input_stream_new_from_data(contents, length, g_free);
    const bool html = path.ends_with(".html");
    webkit_uri_scheme_request_finish(request, stream, length,
                                     html                     ? "text/html"
                                     : path.ends_with(".css") ? "text/css"
                                                              : "application/javascript");
    g_object_unref(stream);
}

} // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "tavu";
    gtk_init();
    GtkWindow* window = GTK_WINDOW(gtk_window_new());
    gtk_window_set_default_size(window, 1100, 760);
    std::unique_ptr<tavu::WorkspaceViewController> controller;
    WebKitWebView* view = nullptr;
    if (mode == "tavu") {
        adw_init();
        controller = std::make_unique<tavu::WorkspaceViewController>();
        gtk_window_set_child(window, controller->view());
        controller->viewDidLoad();
        view = controller->webView();
    } else {
        WebKitWebContext* context = webkit_web_context_new();
        webkit_web_context_register_uri_scheme(context, "tavu", serveFile, nullptr, nullptr);
        view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr));
        gtk_window_set_child(window, GTK_WIDGET(view));
        webkit_web_view_load_uri(view, "tavu://localhost/index.html");
    }
    g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event) {
                         if (event == WEBKIT_LOAD_FINISHED)
                             report();
                     }),
                     nullptr);
    gtk_window_present(window);
    for (;;)
        g_main_context_iteration(nullptr, TRUE);
}
