// tavu-widgets: the widget extension with its desktop host.
//   tavu-widgets                         shows one widget of each kind on the desktop
//   tavu-widgets --widget KIND ...       shows the given kinds
//   tavu-widgets --redacted              hides private content (session rows)
//   tavu-widgets --gallery               lists the widgets
//   tavu-widgets --render KIND --out FILE.png [--redacted]
//                                        draws the current entry headless, after one fetch
#include "card_drawing.h"
#include "widget_host.h"
#include "widget_kinds.h"

#include <clocale>
#include <cstdio>
#include <future>
#include <string_view>

namespace tavu {
namespace {

struct Arguments {
    bool gallery = false;
    bool redacted = false;
    std::string render;
    std::string out;
    std::vector<const WidgetConfiguration*> widgets;
};

int usage(const char* problem) {
    std::fprintf(stderr,
                 "tavu-widgets: %s\n"
                 "usage: tavu-widgets [--widget KIND]... [--redacted]\n"
                 "       tavu-widgets --gallery\n"
                 "       tavu-widgets --render KIND --out FILE.png [--redacted]\n"
                 "kinds: TaVuCount, TaVuSchedule\n",
                 problem);
    return 2;
}

const char* familyName(WidgetFamily family) {
    return family == WidgetFamily::SystemSmall ? "small" : "medium";
}

int gallery() {
    for (const auto& widget : TaVuWidgets::body) {
        const CardLayout size = cardFor(widget, ScheduleProvider().placeholder())
                                    .layout(std::chrono::system_clock::now());
        std::printf("%.*s\t%.*s\t%.*s\t%s %g×%g\n", int(widget.kind.size()), widget.kind.data(),
                    int(widget.displayName.size()), widget.displayName.data(),
                    int(widget.description.size()), widget.description.data(),
                    familyName(widget.family), size.width, size.height);
    }
    return 0;
}

int render(const WidgetConfiguration& widget, const std::string& out, bool redacted) {
    std::promise<Timeline> answer;
    ScheduleProvider().getTimeline(
        [&answer](Timeline timeline) { answer.set_value(std::move(timeline)); });
    const Timeline timeline = answer.get_future().get();
    const auto now = std::chrono::system_clock::now();
    const ScheduleEntry entry = *dueEntry(timeline, now);
    if (!writeCardPng(cardFor(widget, entry).layout(now), out, redacted)) {
        std::fprintf(stderr, "tavu-widgets: cannot write %s\n", out.c_str());
        return 1;
    }
    return 0;
}

} // namespace
} // namespace tavu

int main(int argc, char** argv) {
    using namespace tavu;
    std::setlocale(LC_ALL, "");
    Arguments arguments;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        const bool hasValue = i + 1 < argc;
        if (argument == "--gallery") {
            arguments.gallery = true;
        } else if (argument == "--redacted") {
            arguments.redacted = true;
        } else if (argument == "--render" && hasValue) {
            arguments.render = argv[++i];
        } else if (argument == "--out" && hasValue) {
            arguments.out = argv[++i];
        } else if (argument == "--widget" && hasValue) {
            const auto* widget = TaVuWidgets::find(argv[++i]);
            if (!widget)
                return usage("unknown widget kind");
            arguments.widgets.push_back(widget);
        } else {
            return usage("unknown argument");
        }
    }
    if (arguments.gallery)
        return gallery();
    if (!arguments.render.empty()) {
        const auto* widget = TaVuWidgets::find(arguments.render);
        if (!widget)
            return usage("unknown widget kind");
        if (arguments.out.empty())
            return usage("--render needs --out FILE.png");
        return render(*widget, arguments.out, arguments.redacted);
    }

    // The host lives while the application runs; a second start shows the same widgets.
    struct State {
        WidgetHost::Options options;
        std::unique_ptr<WidgetHost> host;
    } state{{arguments.widgets, arguments.redacted}, nullptr};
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
