#include "widget_arguments.h"

#include <charconv>
#include <string_view>

namespace tavu {

std::variant<WidgetArguments, ArgumentProblem>
parseWidgetArguments(std::span<const char* const> arguments) {
    WidgetArguments parsed;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view argument = arguments[i];
        const bool hasValue = i + 1 < arguments.size();
        if (argument == "--gallery") {
            parsed.gallery = true;
        } else if (argument == "--redacted") {
            parsed.redacted = true;
        } else if ((argument == "--render" || argument == "--widget") && hasValue) {
            const auto* widget = TaVuWidgets::find(arguments[++i]);
            if (!widget)
                return ArgumentProblem{"unknown widget kind"};
            if (argument == "--render")
                parsed.render = widget;
            else
                parsed.widgets.push_back(widget);
        } else if (argument == "--scale" && hasValue) {
            const std::string_view value = arguments[++i];
            double scale = 0;
            const auto [end, error] =
                std::from_chars(value.data(), value.data() + value.size(), scale);
            if (error != std::errc() || end != value.data() + value.size() || !(scale >= 1) ||
                scale > 4)
                return ArgumentProblem{"--scale takes 1 to 4"};
            parsed.scale = scale;
        } else if (argument == "--out" && hasValue) {
            parsed.out = arguments[++i];
        } else {
            return ArgumentProblem{"unknown argument"};
        }
    }
    if (parsed.render && parsed.out.empty())
        return ArgumentProblem{"--render needs --out FILE.png"};
    return parsed;
}

std::string widgetUsage(const ArgumentProblem& problem) {
    return "tavu-widgets: " + problem.text +
           "\n"
           "usage: tavu-widgets [--widget KIND]... [--redacted]\n"
           "       tavu-widgets --gallery\n"
           "       tavu-widgets --render KIND --out FILE.png [--redacted] [--scale N]\n"
           "kinds: TaVuCount, TaVuSchedule\n";
}

} // namespace tavu
