/*
 * Turns the command-line words into a WidgetArguments, or into an ArgumentProblem at the first
 * word it cannot accept. One pass over the words sets flags and consumes option values, and checks
 * that involve two options wait until the pass is over. Widget kinds are resolved through
 * TaVuWidgets::find, so the result holds pointers to its static configurations instead of names.
 * The usage functions build the text shown with or without such a problem.
 */
#include "widget_arguments.h"

#include <charconv>
#include <string_view>

namespace tavu {

std::variant<WidgetArguments, ArgumentProblem>
parseWidgetArguments(std::span<const char* const> arguments) {
    WidgetArguments parsed;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view argument = arguments[i];
        // An option that needs a value but stands last matches no branch below and ends as an
        // unknown argument, so arguments[++i] stays in range.
        const bool hasValue = i + 1 < arguments.size();
        if (argument == "--gallery") {
            parsed.gallery = true;
        } else if (argument == "--version") {
            parsed.version = true;
        } else if (argument == "--help" || argument == "-h") {
            parsed.help = true;
        } else if (argument == "--redacted") {
            parsed.redacted = true;
        } else if (argument == "--gapplication-service") {
            parsed.service = true;
        } else if ((argument == "--render" || argument == "--widget") && hasValue) {
            const auto* widget = TaVuWidgets::find(arguments[++i]);
            if (!widget)
                return ArgumentProblem{"未知的小组件类型"};
            // A repeated --render replaces the earlier choice, while repeated --widget options add
            // up in order, duplicates included.
            if (argument == "--render")
                parsed.render = widget;
            else
                parsed.widgets.push_back(widget);
        } else if (argument == "--scale" && hasValue) {
            const std::string_view value = arguments[++i];
            double scale = 0;
            const auto [end, error] =
                std::from_chars(value.data(), value.data() + value.size(), scale);
            // The end check refuses trailing text such as "2x", and !(scale >= 1) also refuses
            // NaN, which scale < 1 would let through.
            if (error != std::errc() || end != value.data() + value.size() || !(scale >= 1) ||
                scale > 4)
                return ArgumentProblem{"--scale 须为 1 到 4 之间的数"};
            parsed.scale = scale;
        } else if (argument == "--out" && hasValue) {
            parsed.out = arguments[++i];
        } else {
            return ArgumentProblem{"未知参数"};
        }
    }
    // Checked after the loop so that --out may come before or after --render.
    if (parsed.render && parsed.out.empty())
        return ArgumentProblem{"--render 需要 --out 文件.png"};
    return parsed;
}

std::string widgetUsage() {
    return "用法：tavu-widgets [--widget 类型]... [--redacted]    在桌面上显示小组件\n"
           "      tavu-widgets --gallery                         "
           "打开小组件库（无显示时列出小组件）\n"
           "      tavu-widgets --render 类型 --out 文件.png [--redacted] [--scale 倍数]\n"
           "                                                     绘制一张小组件图片\n"
           "      tavu-widgets --version                         显示版本\n"
           "      tavu-widgets --help                            显示本帮助\n"
           "类型：TaVuCount（今日来访）、TaVuSchedule（今日排班）\n";
}

std::string widgetUsage(const ArgumentProblem& problem) {
    return "tavu-widgets：" + problem.text + "\n" + widgetUsage();
}

} // namespace tavu
