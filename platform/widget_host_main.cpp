// The desktop widget host: shows the widgets of the extension on the desktop. Started by
// `tavu-widgets` with the same arguments: [--widget KIND]... [--redacted]
#include "widget_host.h"

#include <clocale>
#include <cstdio>
#include <string_view>

int main(int argc, char** argv) {
    using namespace tavu;
    std::setlocale(LC_ALL, "");
    WidgetHost::Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--redacted") {
            options.redacted = true;
        } else if (argument == "--widget" && i + 1 < argc) {
            if (const auto* widget = TaVuWidgets::find(argv[++i]))
                options.widgets.push_back(widget);
        }
    }
    // The host lives while the application runs; a second start shows the same widgets.
    struct State {
        WidgetHost::Options options;
        std::unique_ptr<WidgetHost> host;
    } state{options, nullptr};
    GtkApplication* application =
        gtk_application_new("app.tavu.TaVu.Widgets", G_APPLICATION_DEFAULT_FLAGS);
    constexpr auto onActivate = +[](GtkApplication* app, State* state) {
        if (!state->host)
            state->host = std::make_unique<WidgetHost>(app, state->options);
    };
    g_signal_connect(application, "activate", G_CALLBACK(onActivate), &state);
    const int status = g_application_run(G_APPLICATION(application), 1, argv);
    state.host.reset();
    g_object_unref(application);
    return status;
}
