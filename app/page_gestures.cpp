/*
 * Turns touch and mouse input on a widget into the two callbacks of PageGestures. Three
 * controllers are added to the view, each in the capture phase, so they see events before the
 * widget's own handling. The signal handlers hold the address of the PageGestures, which must
 * therefore stay in place while they are connected. Both callbacks must be set, as they are called
 * without a check.
 */
#include "page_gestures.h"

#include <utility>

namespace tavu {
namespace {

constexpr double kBackDistance = 45;
constexpr double kEdgeWidth = 24; // how close to the left edge a back swipe must begin
constexpr unsigned kMouseBackButton = 8;

void addEdgeSwipe(GtkWidget* view, PageGestures& gestures, SignalConnections& connections) {
    GtkGesture* drag = gtk_gesture_drag_new();
    // A finger's swipe; a mouse drag from the edge selects text as everywhere else.
    gtk_gesture_single_set_touch_only(GTK_GESTURE_SINGLE(drag), TRUE);
    gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(drag), GTK_PHASE_CAPTURE);
    // The view takes ownership of the controller, so nothing here releases it.
    gtk_widget_add_controller(view, GTK_EVENT_CONTROLLER(drag));
    connections.connect(
        drag, "drag-begin",
        +[](GtkGestureDrag*, double x, double, PageGestures* gestures) {
            gestures->swipeStartX = x;
        },
        &gestures);
    // With the start back at -1, a drag-end that still follows a cancelled drag fails the start
    // test and does nothing.
    connections.connect(
        drag, "cancel",
        +[](GtkGesture*, GdkEventSequence*, PageGestures* gestures) { gestures->swipeStartX = -1; },
        &gestures);
    connections.connect(
        drag, "drag-end",
        +[](GtkGestureDrag*, double x, double, PageGestures* gestures) {
            // Reads the start and clears it in one step, so no later end can use it again. Here x
            // is the offset from the start, not a position: a drag from 10 to 70 arrives as 60 and
            // goes back, while the same drag begun at 30 is ignored as outside the edge.
            const double start = std::exchange(gestures->swipeStartX, -1);
            if (start >= 0 && start <= kEdgeWidth)
                edgeSwipeEnded(*gestures, x);
        },
        &gestures);
}

void addPointerShortcuts(GtkWidget* view, PageGestures& gestures, SignalConnections& connections) {
    // The mouse's back button goes back, as Alt+Left does.
    GtkGesture* back = gtk_gesture_click_new();
    gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(back), kMouseBackButton);
    gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(back), GTK_PHASE_CAPTURE);
    gtk_widget_add_controller(view, GTK_EVENT_CONTROLLER(back));
    connections.connect(
        back, "pressed",
        +[](GtkGestureClick*, int, double, double, PageGestures* gestures) { gestures->back(); },
        &gestures);
    // Ctrl with the wheel zooms, one step per notch.
    GtkEventController* wheel =
        gtk_event_controller_scroll_new(static_cast<GtkEventControllerScrollFlags>(
            GTK_EVENT_CONTROLLER_SCROLL_VERTICAL | GTK_EVENT_CONTROLLER_SCROLL_DISCRETE));
    gtk_event_controller_set_propagation_phase(wheel, GTK_PHASE_CAPTURE);
    gtk_widget_add_controller(view, wheel);
    connections.connect(
        wheel, "scroll",
        +[](GtkEventControllerScroll* wheel, double, double dy,
            PageGestures* gestures) -> gboolean {
            const GdkModifierType state =
                gtk_event_controller_get_current_event_state(GTK_EVENT_CONTROLLER(wheel));
            // FALSE lets the event go on to the page, so plain scrolling still works; a purely
            // sideways step has no zoom direction.
            if (!(state & GDK_CONTROL_MASK) || dy == 0)
                return FALSE;
            // A negative dy is the wheel turned up, away from the user.
            gestures->zoom(dy < 0 ? ZoomChange::In : ZoomChange::Out);
            return TRUE;
        },
        &gestures);
}

} // namespace

void addPageGestures(GtkWidget* view, PageGestures& gestures, SignalConnections& connections) {
    addEdgeSwipe(view, gestures, connections);
    addPointerShortcuts(view, gestures, connections);
}

// Leftward swipes have a negative offset and so never pass; exactly 45 is not enough either.
void edgeSwipeEnded(const PageGestures& gestures, double horizontalOffset) {
    if (horizontalOffset > kBackDistance)
        gestures.back();
}

} // namespace tavu
