// The desktop widget host: shows the widgets of the extension on the desktop. Started by
// `tavu-widgets` with the same arguments: [--widget KIND]... [--redacted]
#include "widget_arguments.h"
#include "widget_host.h"

#include <clocale>
#include <cstdio>
#include <memory>

namespace {

struct State {
    tavu::WidgetHost::Options options;
    std::unique_ptr<tavu::WidgetHost> host;
};

} // namespace

int main(int argc, char** argv) {
    using namespace tavu;
    std::setlocale(LC_ALL, "");
    const auto parsed = parseWidgetArguments(
        std::span<const char* const>(argv + 1, static_cast<std::size_t>(argc - 1)));
    const auto* arguments = std::get_if<WidgetArguments>(&parsed);
    if (!arguments || arguments->gallery || arguments->render) {
        const auto* problem = std::get_if<ArgumentProblem>(&parsed);
        std::fputs(widgetUsage(problem ? *problem : ArgumentProblem{"unknown argument"}).c_str(),
                   stderr);
        return 2;
    }
    // The host lives while the application runs (which ends with the last widget's window); a
    // second start shows the same widgets.
    State state{{arguments->widgets, arguments->redacted}, nullptr};
    const GObjectPtr<GtkApplication> application(
        gtk_application_new("app.tavu.TaVu.Widgets", G_APPLICATION_DEFAULT_FLAGS));
    connectSignal(
        application.get(), "activate",
        +[](GtkApplication* app, State* state) {
            if (!state->host)
                state->host = std::make_unique<WidgetHost>(app, state->options);
        },
        &state);
    const int status = g_application_run(G_APPLICATION(application.get()), 1, argv);
    state.host.reset();
    return status;
}
