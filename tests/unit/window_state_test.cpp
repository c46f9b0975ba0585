/*
 * Checks how a window's size, maximized flag and zoom level are read back from text preferences,
 * and how one zoom change follows another. Both tests walk tables of cases, writing raw strings
 * into in-memory preferences and comparing what the readers return. The first also stores a state
 * and reads it back.
 */
#include "window_state.h"

#include "memory_preferences.h"

#include <gtest/gtest.h>

namespace tavu {
namespace {

using test::MemoryPreferences;

TEST(WindowState, StoredValuesComeBackAndUnusableOnesGiveTheDefault) {
    // Each field falls back by itself: "wide" gives the default width 1100 while the valid height
    // 640 beside it is kept. A size out of range gives the default, not the nearest bound.
    struct Case {
        const char* width;
        const char* height;
        const char* maximized;
        int expectedWidth, expectedHeight;
        bool expectedMaximized;
    };
    const Case cases[] = {
        {"900", "640", "true", 900, 640, true},
        {"", "", "", 1100, 760, false},
        {"wide", "640", "yes", 1100, 640, false},
        {"100", "100", "false", 1100, 760, false},   // smaller than the window can be
        {"99999999", "-5", "true", 1100, 760, true}, // absurd
        {"900 ", "640px", "true", 1100, 760, true},  // not exactly a number
    };
    for (const auto& c : cases) {
        // Made anew for each case, so no value carries over from the one before.
        MemoryPreferences preferences;
        preferences.set(preference::windowWidth, c.width);
        preferences.set(preference::windowHeight, c.height);
        preferences.set(preference::windowMaximized, c.maximized);
        const WindowState state = storedWindowState(preferences);
        EXPECT_EQ(state.width, c.expectedWidth) << c.width;
        EXPECT_EQ(state.height, c.expectedHeight) << c.height;
        EXPECT_EQ(state.maximized, c.expectedMaximized) << c.maximized;
    }
    MemoryPreferences preferences;
    storeWindowState(preferences, {.width = 1280, .height = 800, .maximized = true});
    const WindowState back = storedWindowState(preferences);
    EXPECT_EQ(std::tuple(back.width, back.height, back.maximized), std::tuple(1280, 800, true));
}

TEST(Zoom, StepsLikeADesktopBrowserAndStaysInItsRange) {
    struct Case {
        double from;
        ZoomChange change;
        double expected;
    };
    // A level between steps moves to its neighbour: 1.15 goes to 1.2 or 1.1, not by a fixed
    // amount.
    const Case cases[] = {
        {1.0, ZoomChange::In, 1.1},    {1.1, ZoomChange::In, 1.2},   {1.2, ZoomChange::Out, 1.1},
        {1.0, ZoomChange::Out, 0.9},   {3.0, ZoomChange::In, 3.0},   {0.3, ZoomChange::Out, 0.3},
        {1.15, ZoomChange::In, 1.2},   {1.15, ZoomChange::Out, 1.1}, // between steps
        {2.4, ZoomChange::Reset, 1.0},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(zoomedLevel(c.from, c.change), c.expected) << c.from;

    // Finite numbers out of range are clamped here, unlike window sizes: "50" gives 3.0 and "0"
    // gives 0.3, while "nan" and "inf" give the default 1.0.
    const std::pair<const char*, double> stored[] = {
        {"1.2", 1.2}, {"", 1.0}, {"big", 1.0}, {"50", 3.0}, {"0", 0.3}, {"nan", 1.0}, {"inf", 1.0},
    };
    for (const auto& [text, expected] : stored) {
        MemoryPreferences preferences;
        preferences.set(preference::zoomLevel, text);
        EXPECT_DOUBLE_EQ(storedZoomLevel(preferences), expected) << text;
    }
}

} // namespace
} // namespace tavu
