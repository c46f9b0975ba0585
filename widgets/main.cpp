// tavu-widgets: the widget extension with its desktop host.
//   tavu-widgets                         shows one widget of each kind on the desktop
//   tavu-widgets --widget KIND ...       shows the given kinds
//   tavu-widgets --redacted              hides private content (session rows)
// The desktop widget host (lib/tavu/tavu-widget-host) shows them; this program starts it.
//   tavu-widgets --gallery               lists the widgets
//   tavu-widgets --render KIND --out FILE.png [--redacted] [--scale N]
//                                        draws the current entry headless, after one fetch
#include "card_drawing.h"
#include "widget_kinds.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <string_view>

#include <unistd.h>

namespace tavu {
namespace {

struct Arguments {
    bool gallery = false;
    bool redacted = false;
    std::string render;
    std::string out;
    double scale = 1;
    std::vector<const WidgetConfiguration*> widgets;
};

int usage(const char* problem) {
    std::fprintf(stderr,
                 "tavu-widgets: %s\n"
                 "usage: tavu-widgets [--widget KIND]... [--redacted]\n"
                 "       tavu-widgets --gallery\n"
                 "       tavu-widgets --render KIND --out FILE.png [--redacted] [--scale N]\n"
                 "kinds: TaVuCount, TaVuSchedule\n",
                 problem);
    return 2;
}

const char* familyName(WidgetFamily family) {
    return family == WidgetFamily::SystemSmall ? "small" : "medium";
}

// <prefix>/lib/tavu/tavu-widget-host, beside this program's <prefix>/bin.
std::optional<std::filesystem::path> widgetHostProgram() {
    std::error_code error;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return std::nullopt;
    return self.parent_path().parent_path() / "lib/tavu/tavu-widget-host";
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

int render(const WidgetConfiguration& widget, const std::string& out, bool redacted, double scale) {
    std::promise<Timeline> answer;
    ScheduleProvider().getTimeline(
        [&answer](Timeline timeline) { answer.set_value(std::move(timeline)); });
    const Timeline timeline = answer.get_future().get();
    const auto now = std::chrono::system_clock::now();
    const ScheduleEntry entry = timeline.entries.front(); // the entry of now
    if (!writeCardPng(cardFor(widget, entry).layout(now), out, redacted, scale)) {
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
        } else if (argument == "--scale" && hasValue) {
            arguments.scale = std::atof(argv[++i]);
            if (!(arguments.scale >= 1 && arguments.scale <= 4))
                return usage("--scale takes 1 to 4");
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
        return render(*widget, arguments.out, arguments.redacted, arguments.scale);
    }

    // Showing widgets is the desktop widget host's work: a program of its own, so that this
    // one stays small (no toolkit) for --gallery and --render.
    const auto host = widgetHostProgram();
    if (!host)
        return usage("the widget host is missing");
    argv[0] = const_cast<char*>(host->c_str());
    ::execv(host->c_str(), argv);
    std::fprintf(stderr, "tavu-widgets: cannot start %s\n", host->c_str());
    return 1;
}
