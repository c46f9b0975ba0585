#pragma once

#include "preferences.h"

namespace tavu {

// How the user left the workspace window and the page's zoom: kept in the preferences and
// restored at the next start.
struct WindowState {
    int width = 1100;
    int height = 760;
    bool maximized = false;
};

namespace preference {
inline constexpr std::string_view windowWidth = "tavu.windowWidth";
inline constexpr std::string_view windowHeight = "tavu.windowHeight";
inline constexpr std::string_view windowMaximized = "tavu.windowMaximized";
inline constexpr std::string_view zoomLevel = "tavu.zoomLevel";
} // namespace preference

// The stored state; a missing or unusable value (not a number, smaller than the window can be,
// absurdly large) gives its default.
WindowState storedWindowState(const Preferences& preferences);
void storeWindowState(Preferences& preferences, const WindowState& state);

// The page's zoom: the steps a desktop browser offers, from 30 % to 300 %.
enum class ZoomChange { In, Out, Reset };
double zoomedLevel(double current, ZoomChange change);
// The stored zoom, 1 when absent or unusable.
double storedZoomLevel(const Preferences& preferences);
void storeZoomLevel(Preferences& preferences, double level);

} // namespace tavu
