/*
 * Provides a GTK widget that shows a card by running the shared card painting on a GtkSnapshot.
 * One canvas class turns the painter's calls into snapshot nodes, and the widget class answers
 * GTK's size and draw requests from a layout and a redaction flag. The widget holds only pointers
 * to these two, set right after construction, so their owner has to keep them alive as long as the
 * widget.
 */
#include "card_area.h"

#include "card_drawing.h"

#include <vector>

namespace tavu {
namespace {

GdkRGBA rgba(const Rgba& color) {
    return {static_cast<float>(color.red), static_cast<float>(color.green),
            static_cast<float>(color.blue), static_cast<float>(color.alpha)};
}

graphene_rect_t rectangle(const Rect& r) {
    return GRAPHENE_RECT_INIT(static_cast<float>(r.x), static_cast<float>(r.y),
                              static_cast<float>(r.width), static_cast<float>(r.height));
}

// Borrows the snapshot for one draw call; each push or save made here is undone in the same
// method.
class SnapshotCanvas final : public CardCanvas {
  public:
    explicit SnapshotCanvas(GtkSnapshot* snapshot) : snapshot_(snapshot) {}

    void gradient(double width, double height, const std::vector<Rgba>& colors) override {
        const graphene_rect_t bounds = rectangle({0, 0, width, height});
        // GSK's linear gradient needs at least two stops, and the offset division below would be
        // by zero for one colour. One colour is therefore painted flat, and none paints nothing.
        if (colors.size() < 2) {
            if (!colors.empty()) {
                const GdkRGBA color = rgba(colors.front());
                gtk_snapshot_append_color(snapshot_, &color, &bounds);
            }
            return;
        }
        std::vector<GskColorStop> stops;
        for (std::size_t i = 0; i < colors.size(); ++i)
            stops.push_back(
                {static_cast<float>(double(i) / double(colors.size() - 1)), rgba(colors[i])});
        const graphene_point_t start = GRAPHENE_POINT_INIT(0, 0);
        const graphene_point_t end =
            GRAPHENE_POINT_INIT(static_cast<float>(width), static_cast<float>(height));
        gtk_snapshot_append_linear_gradient(snapshot_, &bounds, &start, &end, stops.data(),
                                            stops.size());
    }

    void fill(const Rect& frame, double radius, const Rgba& color) override {
        const graphene_rect_t bounds = rectangle(frame);
        GskRoundedRect rounded;
        gsk_rounded_rect_init_from_rect(&rounded, &bounds, static_cast<float>(radius));
        const GdkRGBA fill = rgba(color);
        // A colour node is a plain rectangle, so the clip is what rounds the corners. Without the
        // matching pop, everything drawn later would be clipped to this shape too.
        gtk_snapshot_push_rounded_clip(snapshot_, &rounded);
        gtk_snapshot_append_color(snapshot_, &fill, &bounds);
        gtk_snapshot_pop(snapshot_);
    }

    void text(PangoLayout* text, double x, double y, const Rgba& color) override {
        const graphene_point_t at =
            GRAPHENE_POINT_INIT(static_cast<float>(x), static_cast<float>(y));
        const GdkRGBA ink = rgba(color);
        // The layout is appended at the current origin, so the origin is moved to the text first.
        // Without the restore the moves would add up: texts at (10, 10) and (10, 40) would put the
        // second at (20, 50).
        gtk_snapshot_save(snapshot_);
        gtk_snapshot_translate(snapshot_, &at);
        gtk_snapshot_append_layout(snapshot_, text, &ink);
        gtk_snapshot_restore(snapshot_);
    }

  private:
    GtkSnapshot* snapshot_;
};

} // namespace
} // namespace tavu

extern "C" {

// The parent must stay the first member, because GObject casts between the two types by address.
// Both pointers are null after creation until newCardArea fills them in.
struct TavuCardArea {
    GtkWidget parent;
    const tavu::CardLayout* layout;
    const bool* redacted;
};

struct TavuCardAreaClass {
    GtkWidgetClass parent;
};

// NOLINTBEGIN: the type system's own definitions
G_DEFINE_FINAL_TYPE(TavuCardArea, tavu_card_area, GTK_TYPE_WIDGET)
// NOLINTEND

static void tavu_card_area_init(TavuCardArea*) {}

static void tavu_card_area_class_init(TavuCardAreaClass* type) {
    auto* widget = GTK_WIDGET_CLASS(type);
    // A card opens the app when clicked.
    gtk_widget_class_set_accessible_role(widget, GTK_ACCESSIBLE_ROLE_BUTTON);
    // Minimum and natural size are both the layout's, with any fraction cut off, so 169.5 is
    // reported as 169. The lambda captures nothing, which lets it convert to the C function
    // pointer.
    widget->measure = [](GtkWidget* area, GtkOrientation orientation, int, int* minimum,
                         int* natural, int*, int*) {
        const auto* layout = reinterpret_cast<TavuCardArea*>(area)->layout;
        *minimum = *natural = static_cast<int>(
            orientation == GTK_ORIENTATION_HORIZONTAL ? layout->width : layout->height);
    };
    widget->snapshot = [](GtkWidget* area, GtkSnapshot* snapshot) {
        const auto* self = reinterpret_cast<TavuCardArea*>(area);
        tavu::SnapshotCanvas canvas(snapshot);
        // Layout and flag are read afresh at each snapshot, so changing them shows only once a
        // redraw is queued, and a new size also needs a resize. Using the measuring context keeps
        // the drawn text's metrics the same as the measured ones.
        tavu::drawCard(canvas, tavu::cardTextContext(), *self->layout, *self->redacted);
    };
}
}

namespace tavu {

// Keeps the addresses of both arguments, so neither may be a temporary. The new widget has a
// floating reference, which the container it is added to takes over.
GtkWidget* newCardArea(const CardLayout& layout, const bool& redacted) {
    auto* area = static_cast<TavuCardArea*>(g_object_new(tavu_card_area_get_type(), nullptr));
    area->layout = &layout;
    area->redacted = &redacted;
    return GTK_WIDGET(area);
}

// The check also accepts a null pointer and answers false for it.
bool isCardArea(GtkWidget* widget) {
    return G_TYPE_CHECK_INSTANCE_TYPE(widget, tavu_card_area_get_type());
}

} // namespace tavu
