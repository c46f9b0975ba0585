#pragma once

#include "signal_connections.h"
#include "window_state.h"

#include <functional>

#include <gtk/gtk.h>

namespace tavu {

// What the pointer and touch gestures on the page do, and the state of a swipe under way.
struct PageGestures {
    std::function<void()> back;
    std::function<void(ZoomChange)> zoom;
    double swipeStartX = -1; // where a touch drag began; -1 without one
};

// On `view`, seen before the page: a finger's swipe from the left edge by more than 45 pixels
// and the mouse's back button go back; Ctrl with the wheel zooms one step per notch. The
// handlers belong to `connections`, the owner of `gestures`.
void addPageGestures(GtkWidget* view, PageGestures& gestures, SignalConnections& connections);

// The end of a swipe that began at the left edge: more than 45 pixels to the right goes back.
void edgeSwipeEnded(const PageGestures& gestures, double horizontalOffset);

} // namespace tavu
