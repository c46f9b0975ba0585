// The desktop layer of the compositors with the layer-shell protocol (sway, Hyprland, labwc,
// river, niri, Wayfire…): each widget is a layer surface on the bottom layer, below every window
// and on every workspace, in no window list, anchored to its monitor's top left corner at its
// place.
#include "desktop_layer.h"

#include "gobject_ptr.h"

#include <gtk4-layer-shell.h>

namespace tavu {
namespace {

constexpr const char* kMovedKey = "tavu-layer-moved";

struct Monitor {
    GObjectPtr<GdkMonitor> monitor;
    ScreenArea area; // in pixels
};

std::vector<Monitor> monitorsOf(GdkDisplay* display) {
    std::vector<Monitor> found;
    GListModel* monitors = gdk_display_get_monitors(display);
    for (guint i = 0; i < g_list_model_get_n_items(monitors); ++i) {
        GObjectPtr<GdkMonitor> monitor(GDK_MONITOR(g_list_model_get_item(monitors, i)));
        GdkRectangle geometry{};
        gdk_monitor_get_geometry(monitor.get(), &geometry);
        const int scale = gdk_monitor_get_scale_factor(monitor.get());
        const ScreenArea area{geometry.x * scale, geometry.y * scale, geometry.width * scale,
                              geometry.height * scale};
        if (area.width > 0 && area.height > 0)
            found.push_back({std::move(monitor), area});
    }
    return found;
}

class LayerShellLayer final : public DesktopLayer {
  public:
    void keep(GtkWindow* window, Place place, Moved moved) override {
        gtk_layer_init_for_window(window);
        gtk_layer_set_namespace(window, "tavu-widgets");
        gtk_layer_set_layer(window, GTK_LAYER_SHELL_LAYER_BOTTOM);
        // Tab reaches the card's links once the card is clicked; nothing is taken otherwise.
        gtk_layer_set_keyboard_mode(window, GTK_LAYER_SHELL_KEYBOARD_MODE_ON_DEMAND);
        gtk_layer_set_exclusive_zone(window, 0); // panels keep their room, nothing else is kept
        gtk_layer_set_anchor(window, GTK_LAYER_SHELL_EDGE_TOP, TRUE);
        gtk_layer_set_anchor(window, GTK_LAYER_SHELL_EDGE_LEFT, TRUE);
        attachValue(window, kMovedKey, std::move(moved));
        gtk_widget_realize(GTK_WIDGET(window));
        if (const auto position = place())
            move(window, *position);
    }

    std::vector<ScreenArea> workAreas(GtkWindow* window) const override {
        std::vector<ScreenArea> areas;
        for (const auto& monitor : monitorsOf(gtk_widget_get_display(GTK_WIDGET(window))))
            areas.push_back(monitor.area);
        return areas;
    }

    // On the monitor that holds the position (else the first), as margins from its corner.
    void move(GtkWindow* window, WidgetPosition position) override {
        const auto monitors = monitorsOf(gtk_widget_get_display(GTK_WIDGET(window)));
        if (monitors.empty())
            return;
        const Monitor* chosen = &monitors.front();
        for (const auto& monitor : monitors) {
            const auto& area = monitor.area;
            if (position.x >= area.x && position.x < area.x + area.width && position.y >= area.y &&
                position.y < area.y + area.height)
                chosen = &monitor;
        }
        const int scale = gdk_monitor_get_scale_factor(chosen->monitor.get());
        gtk_layer_set_monitor(window, chosen->monitor.get());
        gtk_layer_set_margin(window, GTK_LAYER_SHELL_EDGE_LEFT,
                             (position.x - chosen->area.x) / scale);
        gtk_layer_set_margin(window, GTK_LAYER_SHELL_EDGE_TOP,
                             (position.y - chosen->area.y) / scale);
        if (auto* moved = attachedValue<Moved>(window, kMovedKey); moved && *moved)
            (*moved)(position);
    }

    // A layer surface is placed by its margins alone, and the protocol tells the surface
    // nothing of where the compositor has put it while the pointer moves: not dragged here.
    bool beginDrag(GtkWindow*, double, double) override { return true; }
};

} // namespace

std::unique_ptr<DesktopLayer> newLayerShellLayer() {
    return std::make_unique<LayerShellLayer>();
}

bool layerShellSupported() {
    return gtk_layer_is_supported();
}

} // namespace tavu
