// The desktop widget host: shows the widgets of the extension on the desktop. Started by
// `tavu-widgets` with the same arguments: [--widget KIND]... [--redacted] [--gallery]. One host
// runs per user: a second start hands its arguments to the first (the gallery opens there, or
// the widgets come forward) and ends. Started by the bus (--gapplication-service, for KWin's
// script), it shows the widgets when activated, or only says that they were stopped.
#include "desktop_notification.h"
#include "display_watch.h"
#include "renderer.h"
#include "schedule_provider.h"
#include "stopped_notice.h"
#include "widget_arguments.h"
#include "widget_host.h"

#include <clocale>
#include <malloc.h>
#include <memory>
#include <vector>

#include <gtk/gtk.h>

namespace {

// The program's state, owned by the application (attachValue): the handler below can never
// outlive it.
struct State {
    std::unique_ptr<tavu::DisplayWatch> displayWatch;
    std::unique_ptr<tavu::WidgetHost> host;
    std::unique_ptr<tavu::StoppedNotice> stopped;

    // The widgets as a start without arguments shows them, or forward when they are shown.
    void show(GtkApplication* application) {
        if (host)
            host->present();
        else
            host = std::make_unique<tavu::WidgetHost>(application, tavu::WidgetHost::Options{});
    }
};

int commandLine(GtkApplication* application, GApplicationCommandLine* line, State* state) {
    using namespace tavu;
    int count = 0;
    const UniquePtr<char*, g_strfreev> argv(g_application_command_line_get_arguments(line, &count));
    const auto parsed = parseWidgetArguments(std::span<const char* const>(
        const_cast<const char* const*>(argv.get()) + 1, static_cast<std::size_t>(count - 1)));
    const auto* arguments = std::get_if<WidgetArguments>(&parsed);
    if (!arguments || arguments->render) {
        const auto* problem = std::get_if<ArgumentProblem>(&parsed);
        g_application_command_line_printerr(
            line, "%s", widgetUsage(problem ? *problem : ArgumentProblem{"未知参数"}).c_str());
        return 2;
    }
    if (!state->host) {
        state->host = std::make_unique<WidgetHost>(
            application,
            WidgetHost::Options{arguments->widgets, arguments->redacted, arguments->gallery});
    } else if (arguments->gallery) {
        state->host->showGallery();
    } else {
        state->host->present();
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    using namespace tavu;
    // One heap for every thread: the network thread's answers and parses are freed into the
    // heap the next ones reuse, instead of into a heap of their own that never shrinks.
    mallopt(M_ARENA_MAX, 1);
    // A day's answer of thousands of sessions is a block of its own, given back when freed:
    // a fixed threshold, not one that grows with each large block freed (which moves the next
    // answers into the heap, where what they leave between smaller blocks stays resident).
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    std::setlocale(LC_ALL, "");
    g_set_application_name(kNotifyingName);
    startRenderer({gtk_get_major_version(), gtk_get_minor_version()},
                  /*alwaysCairo=*/true);
    // The host lives while the application runs, which ends with the last window.
    const GObjectPtr<GtkApplication> application(
        gtk_application_new("app.tavu.TaVu.Widgets", G_APPLICATION_HANDLES_COMMAND_LINE));
    State& state = attachValue(application.get(), "tavu-widget-host", State{});
    connectSignal(application.get(), "command-line", commandLine, &state);
    // Once the toolkit has opened the display: the host never outlives it.
    connectSignal(
        application.get(), "startup",
        +[](GtkApplication*, State* state) {
            state->displayWatch = std::make_unique<DisplayWatch>(gdk_display_get_default());
        },
        &state, G_CONNECT_AFTER);
    connectSignal(
        application.get(), "activate",
        +[](GtkApplication* application, State* state) { state->show(application); }, &state);
    state.stopped = std::make_unique<StoppedNotice>(
        G_APPLICATION(application.get()),
        [&state, application = application.get()] { state.show(application); });
    const int status = g_application_run(G_APPLICATION(application.get()), argc, argv);
    state.host.reset();
    state.stopped.reset();
    ScheduleProvider::settle(); // a fresh snapshot being cached is not cut off
    return status;
}
