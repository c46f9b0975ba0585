/*
 * Measures card texts with Pango and paints a finished card layout: the background first, then the
 * filled shapes, then the texts, each over the one before. The painting routine knows only the
 * abstract canvas, so cairo output and other targets share its clamping, ellipsizing and
 * redaction. Measuring uses one shared context, while drawing on cairo creates a context matched
 * to the target. The PNG writer runs the same path on an image surface.
 */
#include "card_drawing.h"

#include "unique_handle.h"
#include "widget_text.h"

#include <algorithm>
#include <cmath>

#include <pango/pangocairo.h>

namespace tavu {
namespace {

using LayoutPtr = UniquePtr<PangoLayout, g_object_unref>;
using FontDescriptionPtr = UniquePtr<PangoFontDescription, pango_font_description_free>;

// One Pango context for measuring, on the process's cairo font map.
PangoContext* measuringContext() {
    // Made on the first call and kept for the life of the process; callers borrow it and must not
    // unref it.
    static PangoContext* const context = [] {
        PangoContext* made = pango_font_map_create_context(pango_cairo_font_map_get_default());
        cairo_font_options_t* options = cairo_font_options_create();
        // With metrics hinting off, glyph advances aren't rounded to whole pixels, so a measured
        // width stays proportional when the card is scaled. The context keeps its own copy of the
        // options, which is why they can be destroyed right after.
        cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
        pango_cairo_context_set_font_options(made, options);
        cairo_font_options_destroy(options);
        return made;
    }();
    return context;
}

FontDescriptionPtr describe(CardFont font, double scale = 1) {
    FontDescriptionPtr description(pango_font_description_new());
    pango_font_description_set_family(description.get(), kCardTypeface);
    pango_font_description_set_weight(description.get(), static_cast<PangoWeight>(font.weight));
    // An absolute size is in device units instead of points, so the screen's resolution setting
    // doesn't change it. A size of 20 at scale 0.5 is passed as 10 * 1024 = 10240 Pango units.
    pango_font_description_set_absolute_size(description.get(), font.size * scale * PANGO_SCALE);
    return description;
}

// The length is passed explicitly because a string_view need not end in a null byte. The layout
// copies both text and font description, so neither has to outlive this call. Single-paragraph
// mode keeps a newline in the text from starting another line.
LayoutPtr makeLayout(PangoContext* context, std::string_view text, CardFont font,
                     double scale = 1) {
    LayoutPtr layout(pango_layout_new(context));
    pango_layout_set_text(layout.get(), text.data(), static_cast<int>(text.size()));
    pango_layout_set_font_description(layout.get(), describe(font, scale).get());
    pango_layout_set_single_paragraph_mode(layout.get(), TRUE);
    return layout;
}

void setColor(cairo_t* cr, const Rgba& color) {
    cairo_set_source_rgba(cr, color.red, color.green, color.blue, color.alpha);
}

// Borrows the cairo context, which must outlive the canvas, and changes its antialiasing and
// source without restoring them; the caller saves and restores around it.
class CairoCanvas final : public CardCanvas {
  public:
    explicit CairoCanvas(cairo_t* cr) : cr_(cr) { cairo_set_antialias(cr_, CAIRO_ANTIALIAS_BEST); }

    void gradient(double width, double height, const std::vector<Rgba>& colors) override {
        const UniquePtr<cairo_pattern_t, cairo_pattern_destroy> gradient(
            cairo_pattern_create_linear(0, 0, width, height));
        for (std::size_t i = 0; i < colors.size(); ++i) {
            const Rgba& c = colors[i];
            // Three colours get the offsets 0, 0.5 and 1. A single colour takes 0, which avoids
            // dividing zero by zero.
            const double offset = colors.size() > 1 ? double(i) / double(colors.size() - 1) : 0;
            cairo_pattern_add_color_stop_rgba(gradient.get(), offset, c.red, c.green, c.blue,
                                              c.alpha);
        }
        // The context takes its own reference to the pattern, so releasing ours at the end of the
        // method is fine.
        cairo_set_source(cr_, gradient.get());
        cairo_rectangle(cr_, 0, 0, width, height);
        cairo_fill(cr_);
    }

    void fill(const Rect& r, double radius, const Rgba& color) override {
        // A preceding text may leave a current point; without a new sub-path the first arc would
        // be joined to it by a line. The four arcs then run clockwise from the top right, and
        // cairo adds the straight edges between them.
        cairo_new_sub_path(cr_);
        cairo_arc(cr_, r.x + r.width - radius, r.y + radius, radius, -M_PI / 2, 0);
        cairo_arc(cr_, r.x + r.width - radius, r.y + r.height - radius, radius, 0, M_PI / 2);
        cairo_arc(cr_, r.x + radius, r.y + r.height - radius, radius, M_PI / 2, M_PI);
        cairo_arc(cr_, r.x + radius, r.y + radius, radius, M_PI, 3 * M_PI / 2);
        cairo_close_path(cr_);
        setColor(cr_, color);
        cairo_fill(cr_);
    }

    void text(PangoLayout* text, double x, double y, const Rgba& color) override {
        setColor(cr_, color);
        cairo_move_to(cr_, x, y);
        pango_cairo_show_layout(cr_, text);
    }

  private:
    cairo_t* cr_;
};

} // namespace

// Uses the logical extents, which count spaces and side bearings that the ink extents leave out.
// The result keeps its fraction: 13824 units are 13.5 pixels.
double textWidth(std::string_view text, CardFont font) {
    const LayoutPtr layout = makeLayout(measuringContext(), text, font);
    PangoRectangle logical{};
    pango_layout_get_extents(layout.get(), nullptr, &logical);
    return static_cast<double>(logical.width) / PANGO_SCALE;
}

double lineHeight(CardFont font) {
    // The sample mixes Chinese characters with a Latin ascender and descender, so the height
    // covers the fonts used for both. Rounding up, 17.2 to 18 for instance, keeps a line from
    // being cut.
    const LayoutPtr layout = makeLayout(measuringContext(), "朗序Ag", font);
    PangoRectangle logical{};
    pango_layout_get_extents(layout.get(), nullptr, &logical);
    return std::ceil(static_cast<double>(logical.height) / PANGO_SCALE);
}

void drawCard(CardCanvas& canvas, PangoContext* context, const CardLayout& layout, bool redacted) {
    canvas.gradient(layout.width, layout.height, layout.gradient);
    const auto fill = [&](const Rect& frame, double radius, const Rgba& color) {
        // Keeps the canvas's promise about the radius: a 100 by 6 bar asking for radius 8 gets 3.
        canvas.fill(frame, std::min({radius, frame.width / 2, frame.height / 2}), color);
    };
    for (const auto& one : layout.fills)
        fill(one.frame, one.radius, one.color);
    for (const auto& text : layout.texts) {
        const LayoutPtr pango = makeLayout(context, text.text, text.font, text.scale);
        // Pango needs this width both to ellipsize and to centre, so it has to be set before the
        // extents are read below.
        pango_layout_set_width(pango.get(), static_cast<int>(text.frame.width * PANGO_SCALE));
        pango_layout_set_ellipsize(pango.get(), PANGO_ELLIPSIZE_END);
        if (text.centered)
            pango_layout_set_alignment(pango.get(), PANGO_ALIGN_CENTER);
        PangoRectangle logical{};
        pango_layout_get_pixel_extents(pango.get(), nullptr, &logical);
        if (redacted && text.privacySensitive) {
            // The bar follows the text's width but is at least 24 wide, so a very short text still
            // shows one, and never wider than its frame: a text of 10 gives 24, or 20 in a frame
            // of 20.
            const double width = std::min<double>(text.frame.width, std::max(logical.width, 24));
            const double x =
                text.centered ? text.frame.x + (text.frame.width - width) / 2 : text.frame.x;
            // The bar takes the middle 60 percent of the height: a frame from 10 to 30 gets a bar
            // from 14 to 26. The continue then keeps the real text from reaching the canvas.
            fill({x, text.frame.y + text.frame.height * 0.2, width, text.frame.height * 0.6}, 3,
                 {0.5, 0.5, 0.55, 0.35});
            continue;
        }
        // Centres the line vertically, so a layout 16 high in a frame of 20 starts 2 lower.
        // Horizontal centring is already done by Pango within the frame's width, hence the plain
        // x.
        canvas.text(pango.get(), text.frame.x,
                    text.frame.y + (text.frame.height - logical.height) / 2, text.color);
    }
}

void drawCard(cairo_t* cr, const CardLayout& layout, bool redacted) {
    cairo_save(cr);
    CairoCanvas canvas(cr);
    // This context takes over the transformation of the cairo context, so any scaling must be
    // applied before the call.
    const UniquePtr<PangoContext, g_object_unref> context(pango_cairo_create_context(cr));
    drawCard(canvas, context.get(), layout, redacted);
    cairo_restore(cr);
}

PangoContext* cardTextContext() {
    return measuringContext();
}

bool writeCardPng(const CardLayout& layout, const std::filesystem::path& file, bool redacted,
                  double scale) {
    // Rounding up keeps a fractional last column or row: 155 at scale 1.5 is 232.5 and gets 233
    // pixels.
    const int width = static_cast<int>(std::ceil(layout.width * scale));
    const int height = static_cast<int>(std::ceil(layout.height * scale));
    const UniquePtr<cairo_surface_t, cairo_surface_destroy> surface(
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
    const UniquePtr<cairo_t, cairo_destroy> cr(cairo_create(surface.get()));
    cairo_scale(cr.get(), scale, scale);
    drawCard(cr.get(), layout, redacted);
    cairo_surface_flush(surface.get());
    // Cairo reports a failed surface through its status instead of a null pointer, so a surface
    // that couldn't be created also ends up as false here.
    return cairo_surface_write_to_png(surface.get(), file.c_str()) == CAIRO_STATUS_SUCCESS;
}

} // namespace tavu
