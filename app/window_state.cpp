/*
 * Turns the window's size, maximised flag and page zoom into preference text and back, and steps
 * the zoom through a fixed ladder. Text is checked when it is read: a value that does not parse,
 * or a size out of range, gives way to a default, and a zoom beyond the ladder is pulled to its
 * nearer end. A size is stored as a pair, so width and height come from the same moment.
 */
#include "window_state.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <optional>

namespace tavu {
namespace {

constexpr int kSmallestWidth = 360;
constexpr int kSmallestHeight = 300;
constexpr int kLargestSide = 16384;
// Ascending order matters: the searches in zoomedLevel take the first match from either end, and
// front() and back() serve as the limits.
constexpr std::array kZoomSteps = {0.3, 0.5,  0.67, 0.8, 0.9, 1.0, 1.1,
                                   1.2, 1.33, 1.5,  1.7, 2.0, 2.4, 3.0};

template <typename Number> std::optional<Number> parsed(const std::string& text) {
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be a number: "1100px" stops at "p" and is refused, as is an empty text.
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

int side(const Preferences& preferences, std::string_view key, int smallest, int fallback) {
    const auto value = parsed<int>(preferences.text(key));
    // Out of range means the fallback, not the nearest limit: a stored width of 200 gives 1100,
    // not 360.
    return value && *value >= smallest && *value <= kLargestSide ? *value : fallback;
}

} // namespace

WindowState storedWindowState(const Preferences& preferences) {
    const WindowState defaults;
    return {.width = side(preferences, preference::windowWidth, kSmallestWidth, defaults.width),
            .height = side(preferences, preference::windowHeight, kSmallestHeight, defaults.height),
            .maximized = preferences.text(preference::windowMaximized) == "true"};
}

void storeWindowState(Preferences& preferences, const WindowState& state) {
    // The size is the one the window returns to when it is no longer maximised.
    if (state.width >= kSmallestWidth && state.height >= kSmallestHeight) {
        preferences.set(preference::windowWidth, std::to_string(state.width));
        preferences.set(preference::windowHeight, std::to_string(state.height));
    }
    preferences.set(preference::windowMaximized, state.maximized ? "true" : "false");
}

double zoomedLevel(double current, ZoomChange change) {
    constexpr double kTolerance = 0.001;
    switch (change) {
    case ZoomChange::Reset:
        return 1.0;
    case ZoomChange::In: {
        // The tolerance keeps a level a hair off a step from landing on that same step: from
        // 1.0999, In gives 1.2, not 1.1. A level between steps, such as 1.05, goes to 1.1.
        const auto next = std::ranges::find_if(
            kZoomSteps, [&](double step) { return step > current + kTolerance; });
        return next == kZoomSteps.end() ? kZoomSteps.back() : *next;
    }
    case ZoomChange::Out: {
        const auto next =
            std::ranges::find_if(kZoomSteps.rbegin(), kZoomSteps.rend(),
                                 [&](double step) { return step < current - kTolerance; });
        return next == kZoomSteps.rend() ? kZoomSteps.front() : *next;
    }
    }
    return current;
}

double storedZoomLevel(const Preferences& preferences) {
    const auto level = parsed<double>(preferences.text(preference::zoomLevel));
    // from_chars also reads "nan" and "inf", and clamp would let a NaN through.
    if (!level || !std::isfinite(*level))
        return 1.0;
    return std::clamp(*level, kZoomSteps.front(), kZoomSteps.back());
}

void storeZoomLevel(Preferences& preferences, double level) {
    char text[32];
    const auto [end, error] = std::to_chars(text, text + sizeof text, level);
    if (error == std::errc())
        preferences.set(preference::zoomLevel, std::string_view(text, end));
}

} // namespace tavu
