#include "card_area.h"
#include "card_drawing.h"
#include "gobject_ptr.h"
#include "unique_handle.h"
#include "widget_kinds.h"
#include "workspace_fixture.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tavu {
namespace {

using nlohmann::json;
using test::runUntil;

// ARGB32 pixels, premultiplied, in rows of `width`.
struct Pixels {
    int width = 0, height = 0;
    std::vector<std::uint32_t> data;
};

Pixels drawnByCairo(const CardLayout& layout, bool redacted) {
    Pixels pixels{static_cast<int>(layout.width), static_cast<int>(layout.height), {}};
    pixels.data.resize(std::size_t(pixels.width) * std::size_t(pixels.height));
    const UniquePtr<cairo_surface_t, cairo_surface_destroy> surface(
        cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(pixels.data.data()),
                                            CAIRO_FORMAT_ARGB32, pixels.width, pixels.height,
                                            pixels.width * 4));
    const UniquePtr<cairo_t, cairo_destroy> cr(cairo_create(surface.get()));
    drawCard(cr.get(), layout, redacted);
    cairo_surface_flush(surface.get());
    return pixels;
}

// The area in a window of its own, drawn by the toolkit's cairo renderer.
Pixels drawnByTheArea(const CardLayout& layout, bool redacted) {
    GtkWindow* window = GTK_WINDOW(gtk_window_new());
    gtk_window_set_decorated(window, FALSE);
    GtkWidget* area = newCardArea(layout, redacted);
    gtk_window_set_child(window, area);
    gtk_window_present(window);
    EXPECT_TRUE(
        runUntil([&] { return gtk_widget_get_mapped(area) && gtk_widget_get_width(area) > 0; }));
    Pixels pixels{gtk_widget_get_width(area), gtk_widget_get_height(area), {}};
    const GObjectPtr<GdkPaintable> paintable(gtk_widget_paintable_new(area));
    GtkSnapshot* snapshot = gtk_snapshot_new();
    gdk_paintable_snapshot(paintable.get(), snapshot, pixels.width, pixels.height);
    const UniquePtr<GskRenderNode, gsk_render_node_unref> node(gtk_snapshot_free_to_node(snapshot));
    const GObjectPtr<GskRenderer> renderer(gsk_cairo_renderer_new());
    EXPECT_TRUE(gsk_renderer_realize(renderer.get(), nullptr, nullptr));
    const graphene_rect_t viewport =
        GRAPHENE_RECT_INIT(0, 0, float(pixels.width), float(pixels.height));
    const GObjectPtr<GdkTexture> texture(
        gsk_renderer_render_texture(renderer.get(), node.get(), &viewport));
    pixels.data.resize(std::size_t(pixels.width) * std::size_t(pixels.height));
    gdk_texture_download(texture.get(), reinterpret_cast<guchar*>(pixels.data.data()),
                         std::size_t(pixels.width) * 4);
    gsk_renderer_unrealize(renderer.get());
    gtk_window_destroy(window);
    return pixels;
}

// Whether two pixels are alike: no channel differs by more than 8 of 255.
bool alike(std::uint32_t one, std::uint32_t other) {
    for (int shift = 0; shift < 32; shift += 8)
        if (std::abs(int(one >> shift & 0xff) - int(other >> shift & 0xff)) > 8)
            return false;
    return true;
}

// The share of the pixels of `a` that have no like pixel at or next to their place in `b`
// (glyphs may be placed a fraction of a pixel apart).
double differing(const Pixels& a, const Pixels& b) {
    std::size_t count = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) {
            bool matched = false;
            for (int dy = -1; dy <= 1 && !matched; ++dy)
                for (int dx = -1; dx <= 1 && !matched; ++dx) {
                    const int bx = x + dx, by = y + dy;
                    matched = bx >= 0 && by >= 0 && bx < b.width && by < b.height &&
                              alike(a.data[std::size_t(y * a.width + x)],
                                    b.data[std::size_t(by * b.width + bx)]);
                }
            count += matched ? 0 : 1;
        }
    return double(count) / double(a.data.size());
}

// Where a text is drawn and in what colour: the pixels of `frame` that the drawing changed
// from the card drawn without texts (`under`), their bounds, and the one changed most (a pixel
// the glyphs cover whole: the text's own colour).
struct Ink {
    int left = 1 << 20, top = 1 << 20, right = -1, bottom = -1;
    int red = 0, green = 0, blue = 0;
};

int distance(std::uint32_t one, std::uint32_t other) {
    int sum = 0;
    for (int shift = 0; shift < 24; shift += 8)
        sum += std::abs(int(one >> shift & 0xff) - int(other >> shift & 0xff));
    return sum;
}

Ink inkIn(const Pixels& drawn, const Pixels& under, const Rect& frame) {
    Ink ink;
    int strongest = 0;
    const int top = std::max(0, int(frame.y) - 2), left = std::max(0, int(frame.x) - 2);
    const int bottom = std::min(drawn.height, int(frame.y + frame.height) + 2);
    const int right = std::min(drawn.width, int(frame.x + frame.width) + 2);
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x) {
            const std::uint32_t pixel = drawn.data[std::size_t(y * drawn.width + x)];
            const std::uint32_t before = under.data[std::size_t(y * drawn.width + x)];
            if (alike(pixel, before))
                continue;
            ink.left = std::min(ink.left, x), ink.right = std::max(ink.right, x);
            ink.top = std::min(ink.top, y), ink.bottom = std::max(ink.bottom, y);
            if (const int change = distance(pixel, before); change > strongest) {
                strongest = change;
                ink.red = int(pixel >> 16 & 0xff), ink.green = int(pixel >> 8 & 0xff);
                ink.blue = int(pixel & 0xff);
            }
        }
    return ink;
}

// A window's card (the toolkit's nodes) is the card a file holds (a cairo drawing): both
// sizes, light and dark, names shown and hidden. The gradient and the fills agree pixel for
// pixel; each text (or the bar hiding it) covers the same place, to a pixel, in the same colour
// (the glyphs' edges themselves differ between the toolkit's text renderer and cairo's, with the
// toolkit's version).
TEST(CardArea, DrawsTheCardAsTheFileDoes) {
    gtk_init();
    const auto now = std::chrono::system_clock::now();
    json sessions = json::array();
    for (int i = 0; i < 4; ++i)
        sessions.push_back({{"start", "09:00"},
                            {"end", "09:50"},
                            {"name", "来访者" + std::to_string(i)},
                            {"id", "R" + std::to_string(i)},
                            {"endEpoch", 1}});
    const json day = {
        {"loggedIn", true}, {"date", localDateText(now)}, {"count", 4}, {"sessions", sessions}};
    for (const auto& widget : TaVuWidgets::body)
        for (const bool dark : {false, true})
            for (const bool redacted : {false, true}) {
                CardLayout layout = cardFor(widget, {now, day, false, {}}).layout(now);
                if (dark)
                    layout = darkLayout(std::move(layout));
                if (redacted)
                    layout = redactedLayout(std::move(layout));
                CardLayout shapes = layout;
                shapes.texts.clear();
                const std::string which =
                    std::string(widget.kind) + (dark ? " dark" : "") + (redacted ? " hidden" : "");
                const Pixels fileShapes = drawnByCairo(shapes, redacted);
                const Pixels windowShapes = drawnByTheArea(shapes, redacted);
                ASSERT_EQ(windowShapes.width, fileShapes.width) << which;
                ASSERT_EQ(windowShapes.height, fileShapes.height) << which;
                EXPECT_LT(differing(windowShapes, fileShapes), 0.001) << which;
                EXPECT_LT(differing(fileShapes, windowShapes), 0.001) << which;
                const Pixels file = drawnByCairo(layout, redacted);
                const Pixels window = drawnByTheArea(layout, redacted);
                for (const auto& text : layout.texts) {
                    const Ink inFile = inkIn(file, fileShapes, text.frame);
                    const Ink inWindow = inkIn(window, windowShapes, text.frame);
                    const std::string what = which + ": " + text.text;
                    ASSERT_GE(inFile.right, 0) << what << " drawn nowhere";
                    EXPECT_NEAR(inWindow.left, inFile.left, 1) << what;
                    EXPECT_NEAR(inWindow.right, inFile.right, 1) << what;
                    EXPECT_NEAR(inWindow.top, inFile.top, 1) << what;
                    EXPECT_NEAR(inWindow.bottom, inFile.bottom, 1) << what;
                    EXPECT_NEAR(inWindow.red, inFile.red, 24) << what;
                    EXPECT_NEAR(inWindow.green, inFile.green, 24) << what;
                    EXPECT_NEAR(inWindow.blue, inFile.blue, 24) << what;
                }
            }
}

} // namespace
} // namespace tavu
