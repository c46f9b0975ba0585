/*
 * Builds a window that lists the widget configurations with a scaled drawing, their texts and an
 * add button, and hands the chosen configuration to the caller's callback. The state shared by the
 * rows is one Gallery attached to the window, so it must be attached before the first row takes
 * its address. The drawings and the button handlers read it for as long as the window holds them.
 * widgetGallerySetFull finds the same state again through the window and switches the buttons and
 * the note together.
 */
#include "widget_gallery.h"

#include "card_drawing.h"
#include "gobject_ptr.h"
#include "signal_connections.h"
#include "widget_placements.h"

#include <string>

namespace tavu {
namespace {

// The gallery draws its cards at this fraction of their size.
constexpr double kPreviewScale = 0.6;

constexpr const char* kFullText = "已放置 12 个小组件，这是上限：请先移除一个再添加。";
static_assert(kMostWidgets == 12, "the text names the limit");

struct Gallery {
    bool redacted;
    std::function<void(const WidgetConfiguration&)> choose;
    ScheduleEntry entry; // what the previews show, read once
    // Not owned: the buttons and the note belong to the window's widget tree, and these pointers
    // only serve to change them later.
    std::vector<GtkWidget*> addButtons;
    GtkWidget* fullNote = nullptr;
};

// The entry stays as it was read when the gallery was built, but the layout is computed for the
// current time at each call, so a redraw may differ from the drawing before it.
CardLayout previewLayout(const WidgetConfiguration& widget, const Gallery& gallery) {
    const CardLayout layout =
        cardFor(widget, gallery.entry).layout(std::chrono::system_clock::now());
    return gallery.redacted ? redactedLayout(layout) : layout;
}

GtkWidget* preview(const WidgetConfiguration& widget, const Gallery& gallery) {
    const CardLayout size = previewLayout(widget, gallery);
    GtkWidget* area = gtk_drawing_area_new();
    // The fraction is cut off: a card 201 wide asks for 120 pixels, from 120.6.
    gtk_drawing_area_set_content_width(GTK_DRAWING_AREA(area),
                                       static_cast<int>(size.width * kPreviewScale));
    gtk_drawing_area_set_content_height(GTK_DRAWING_AREA(area),
                                        static_cast<int>(size.height * kPreviewScale));
    // Without this the area would stretch to the row's height, and the card, drawn from the top
    // left corner, would no longer sit in the middle beside taller texts.
    gtk_widget_set_valign(area, GTK_ALIGN_CENTER);
    struct Preview {
        const WidgetConfiguration& widget; // one of the bundle's, which live as long as the program
        const Gallery& gallery;            // the window's, which holds this area
    };
    // The area owns the Preview and frees it through deleteAs when the area goes or the function
    // is replaced; the two references inside it are only borrowed.
    gtk_drawing_area_set_draw_func(
        GTK_DRAWING_AREA(area),
        [](GtkDrawingArea*, cairo_t* cr, int, int, gpointer data) {
            const auto& shown = *static_cast<const Preview*>(data);
            // drawCard works in the card's full-size coordinates; scaling the context first fits
            // the result to the content size asked for above.
            cairo_scale(cr, kPreviewScale, kPreviewScale);
            drawCard(cr, previewLayout(shown.widget, shown.gallery), shown.gallery.redacted);
        },
        new Preview{widget, gallery}, deleteAs<Preview>);
    return area;
}

GtkWidget* label(const std::string& text, const char* cssClass) {
    GtkWidget* made = gtk_label_new(text.c_str());
    gtk_label_set_xalign(GTK_LABEL(made), 0);
    gtk_label_set_wrap(GTK_LABEL(made), TRUE);
    if (cssClass)
        gtk_widget_add_css_class(made, cssClass);
    return made;
}

GtkWidget* row(const WidgetConfiguration& widget, Gallery* gallery) {
    const CardLayout size = previewLayout(widget, *gallery);
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 18);
    gtk_box_append(GTK_BOX(box), preview(widget, *gallery));

    GtkWidget* texts = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
    gtk_widget_set_hexpand(texts, TRUE);
    gtk_widget_set_valign(texts, GTK_ALIGN_CENTER);
    gtk_box_append(GTK_BOX(texts), label(std::string(widget.displayName), "heading"));
    gtk_box_append(GTK_BOX(texts), label(std::string(widget.description), nullptr));
    // The size named here is the card's full one, not that of the reduced drawing.
    gtk_box_append(GTK_BOX(texts), label(std::string(familyText(widget.family)) + " · " +
                                             std::to_string(static_cast<int>(size.width)) + " × " +
                                             std::to_string(static_cast<int>(size.height)),
                                         "dim-label"));
    gtk_box_append(GTK_BOX(box), texts);

    GtkWidget* add = gtk_button_new_with_label("添加");
    gtk_widget_set_valign(add, GTK_ALIGN_CENTER);
    gtk_widget_add_css_class(add, "suggested-action");
    // The visible label is the same in every row, so the accessible one adds the widget's name to
    // tell the buttons apart; the -1 ends the property list.
    const std::string accessible = "添加" + std::string(widget.displayName);
    gtk_accessible_update_property(GTK_ACCESSIBLE(add), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                   accessible.c_str(), -1);
    // Only the address is stored, with nothing to free it. The const is cast away because GObject
    // data takes a plain pointer, and the click handler puts it back before use.
    g_object_set_data(G_OBJECT(add), "tavu-widget", const_cast<WidgetConfiguration*>(&widget));
    // The gallery's state lives on its window, which holds this button.
    connectSignal(
        add, "clicked",
        +[](GtkButton* button, Gallery* state) {
            state->choose(*static_cast<const WidgetConfiguration*>(
                g_object_get_data(G_OBJECT(button), "tavu-widget")));
        },
        gallery);
    gtk_box_append(GTK_BOX(box), add);
    gallery->addButtons.push_back(add);
    return box;
}

} // namespace

GtkWindow* newWidgetGallery(GtkApplication* application, bool redacted,
                            std::function<void(const WidgetConfiguration&)> choose) {
    GtkWindow* window = GTK_WINDOW(gtk_application_window_new(application));
    gtk_window_set_title(window, "添加小组件");
    gtk_window_set_resizable(window, FALSE);
    // The placeholder gives the previews something to draw if getSnapshot hands over no entry.
    ScheduleEntry entry = ScheduleProvider().placeholder();
    ScheduleProvider().getSnapshot([&entry](ScheduleEntry cached) { entry = std::move(cached); });
    auto* gallery = &attachValue(window, "tavu-gallery",
                                 Gallery{redacted, std::move(choose), std::move(entry), {}});

    GtkWidget* list = gtk_box_new(GTK_ORIENTATION_VERTICAL, 18);
    gtk_widget_set_margin_top(list, 18);
    gtk_widget_set_margin_bottom(list, 18);
    gtk_widget_set_margin_start(list, 18);
    gtk_widget_set_margin_end(list, 18);
    // By reference, since each row keeps the address of its configuration for drawing and for the
    // click; a copy made by the loop would be gone by then.
    for (const auto& widget : TaVuWidgets::body)
        gtk_box_append(GTK_BOX(list), row(widget, gallery));
    gallery->fullNote = label(kFullText, "dim-label");
    // Hidden until widgetGallerySetFull says otherwise; the window itself is also returned without
    // being presented.
    gtk_widget_set_visible(gallery->fullNote, FALSE);
    gtk_box_append(GTK_BOX(list), gallery->fullNote);
    gtk_window_set_child(window, list);
    // Closed as a dialog is: Escape, or Ctrl+W.
    GtkEventController* keys = gtk_shortcut_controller_new();
    gtk_shortcut_controller_add_shortcut(
        GTK_SHORTCUT_CONTROLLER(keys),
        gtk_shortcut_new(
            gtk_alternative_trigger_new(gtk_keyval_trigger_new(GDK_KEY_Escape, GdkModifierType(0)),
                                        gtk_keyval_trigger_new(GDK_KEY_w, GDK_CONTROL_MASK)),
            gtk_named_action_new("window.close")));
    // The window takes over the controller, which in turn has taken the shortcut, so nothing is
    // released here.
    gtk_widget_add_controller(GTK_WIDGET(window), keys);
    return window;
}

// May be called repeatedly and in both directions: false makes the buttons usable again, clears
// their tooltips and hides the note. A window without an attached Gallery is left as it is.
void widgetGallerySetFull(GtkWindow* window, bool full) {
    auto* gallery = attachedValue<Gallery>(window, "tavu-gallery");
    if (!gallery)
        return;
    for (GtkWidget* add : gallery->addButtons) {
        gtk_widget_set_sensitive(add, !full);
        gtk_widget_set_tooltip_text(add, full ? kFullText : nullptr);
    }
    gtk_widget_set_visible(gallery->fullNote, full);
}

} // namespace tavu
