#pragma once

#include "widget_kinds.h"

#include <span>
#include <string>
#include <variant>
#include <vector>

namespace tavu {

// The command line of `tavu-widgets`, which its desktop host receives as it is:
//   [--widget KIND]... [--redacted]
//   --gallery
//   --version
//   --help | -h
//   --render KIND --out FILE.png [--redacted] [--scale N]
//   --gapplication-service   (started by the bus: the host waits to be asked; not for users)
struct WidgetArguments {
    bool gallery = false;
    bool version = false;
    bool help = false;
    bool redacted = false;
    bool service = false;
    const WidgetConfiguration* render = nullptr;
    std::string out;
    double scale = 1;
    std::vector<const WidgetConfiguration*> widgets;
};

// What is wrong with a command line, for the usage message.
struct ArgumentProblem {
    std::string text;
};

// The arguments after the program's name.
std::variant<WidgetArguments, ArgumentProblem>
parseWidgetArguments(std::span<const char* const> arguments);

// The usage text.
std::string widgetUsage();
// The usage text, led by `problem`.
std::string widgetUsage(const ArgumentProblem& problem);

} // namespace tavu
