// A bare WebKitGTK 6.0 host, as a user of another web-view toolkit gets it: a window with a web
// view, answering files over the same scheme as the app, and writing the page's console out.
// Runs until it is ended.
//   startup_host [cairo] [page-directory] [query]
//     cairo           drawing as the app does on a machine without a GPU (the toolkit's
//                     variables as the app sets them, and the engine's policy); else the
//                     engine's and the toolkit's defaults
//     page-directory  where index.html and its scripts are (files it lacks come from the
//                     app's own); the app's page when not given
//     query           added to the start page's address
// Says "loaded" on its standard output at the first finished load.
#include "package_paths.h"
#include "renderer.h"

#include <cstdio>
#include <filesystem>
#include <string>

#include <webkit/webkit.h>

namespace {

std::filesystem::path pageDirectory;

void serveFile(WebKitURISchemeRequest* request, gpointer) {
    const auto root = *tavu::packageDataDirectory() / "www";
    std::string path = webkit_uri_scheme_request_get_path(request);
    if (path.empty() || path == "/")
        path = "/index.html";
    std::filesystem::path file = root / path.substr(1);
    if (!pageDirectory.empty() && std::filesystem::exists(pageDirectory / path.substr(1)))
        file = pageDirectory / path.substr(1);
    char* contents = nullptr;
    gsize length = 0;
    GError* error = nullptr;
    if (!g_file_get_contents(file.c_str(), &contents, &length, &error)) {
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    GInputStream* stream = g_memory_input_stream_new_from_data(contents, length, g_free);
    webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(length),
                                     path.ends_with(".html")  ? "text/html"
                                     : path.ends_with(".css") ? "text/css"
                                                              : "application/javascript");
    g_object_unref(stream);
}

} // namespace

int main(int argc, char** argv) {
    int next = 1;
    const bool cairo = argc > next && std::string(argv[next]) == "cairo";
    if (cairo)
        ++next;
    if (argc > next)
        pageDirectory = argv[next++];
    const std::string query = argc > next ? std::string("?") + argv[next] : "";
    if (cairo)
        tavu::startRenderer({gtk_get_major_version(), gtk_get_minor_version()}, true);
    gtk_init();
    GtkWindow* window = GTK_WINDOW(gtk_window_new());
    gtk_window_set_default_size(window, 1100, 760);
    WebKitWebContext* context = webkit_web_context_new();
    webkit_web_context_register_uri_scheme(context, "tavu", serveFile, nullptr, nullptr);
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
    if (cairo)
        webkit_settings_set_hardware_acceleration_policy(settings,
                                                         WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    auto* view = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", settings, nullptr));
    gtk_window_set_child(window, GTK_WIDGET(view));
    g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event) {
                         if (event == WEBKIT_LOAD_FINISHED) {
                             std::puts("loaded");
                             std::fflush(stdout);
                         }
                     }),
                     nullptr);
    webkit_web_view_load_uri(view, ("tavu://localhost/index.html" + query).c_str());
    gtk_window_present(window);
    for (;;)
        g_main_context_iteration(nullptr, TRUE);
}
