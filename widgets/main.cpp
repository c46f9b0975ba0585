// tavu-widgets: the widget extension with its desktop host.
//   tavu-widgets                         shows one widget of each kind on the desktop
//   tavu-widgets --widget KIND ...       shows the given kinds
//   tavu-widgets --redacted              hides private content (session rows)
// The desktop widget host (lib/tavu/tavu-widget-host) shows them; this program starts it.
//   tavu-widgets --gallery               opens the gallery; without a display, lists the widgets
//   tavu-widgets --render KIND --out FILE.png [--redacted] [--scale N]
//                                        draws the current entry headless, after one fetch
#include "card_drawing.h"
#include "package_paths.h"
#include "widget_arguments.h"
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

bool hasDisplay() {
    for (const char* variable : {"WAYLAND_DISPLAY", "DISPLAY"})
        if (const char* value = std::getenv(variable); value && *value)
            return true;
    return false;
}

int listWidgets() {
    for (const auto& widget : TaVuWidgets::body) {
        const CardLayout size = cardFor(widget, ScheduleProvider().placeholder())
                                    .layout(std::chrono::system_clock::now());
        std::printf("%.*s\t%.*s\t%.*s\t%s %g×%g\n", int(widget.kind.size()), widget.kind.data(),
                    int(widget.displayName.size()), widget.displayName.data(),
                    int(widget.description.size()), widget.description.data(),
                    familyText(widget.family), size.width, size.height);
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
        std::fprintf(stderr, "tavu-widgets：无法写入 %s\n", out.c_str());
        return 1;
    }
    ScheduleProvider::settle(); // the fresh snapshot is cached before the program ends
    return 0;
}

} // namespace
} // namespace tavu

int main(int argc, char** argv) {
    using namespace tavu;
    std::setlocale(LC_ALL, "");
    const auto parsed = parseWidgetArguments(
        std::span<const char* const>(argv + 1, static_cast<std::size_t>(argc - 1)));
    if (const auto* problem = std::get_if<ArgumentProblem>(&parsed)) {
        std::fputs(widgetUsage(*problem).c_str(), stderr);
        return 2;
    }
    const auto& arguments = std::get<WidgetArguments>(parsed);
    if (arguments.help) {
        std::fputs(widgetUsage().c_str(), stdout);
        return 0;
    }
    if (arguments.version) {
        std::printf("tavu-widgets %s\n", TAVU_VERSION);
        return 0;
    }
    if (arguments.gallery && !hasDisplay())
        return listWidgets();
    if (arguments.render)
        return render(*arguments.render, arguments.out, arguments.redacted, arguments.scale);

    // Showing widgets is the desktop widget host's work: a program of its own, so that this
    // one stays small (no toolkit) for --gallery and --render.
    const auto library = packageLibraryDirectory();
    if (!library) {
        std::fputs(widgetUsage({"找不到小组件的桌面程序"}).c_str(), stderr);
        return 2;
    }
    const std::string host = *library / "tavu-widget-host";
    argv[0] = const_cast<char*>(host.c_str());
    ::execv(host.c_str(), argv);
    std::fprintf(stderr, "tavu-widgets：无法启动 %s\n", host.c_str());
    return 1;
}
