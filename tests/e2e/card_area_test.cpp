#include "card_area.h"
#include "card_drawing.h"
#include "gobject_ptr.h"
#include "unique_handle.h"
#include "widget_kinds.h"
#include "workspace_fixture.h"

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

// A window's card (the toolkit's nodes) is the card a file holds (a cairo drawing): both
// sizes, light and dark, names shown and hidden.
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
                const Pixels file = drawnByCairo(layout, redacted);
                const Pixels window = drawnByTheArea(layout, redacted);
                const std::string which =
                    std::string(widget.kind) + (dark ? " dark" : "") + (redacted ? " hidden" : "");
                ASSERT_EQ(window.width, file.width) << which;
                ASSERT_EQ(window.height, file.height) << which;
                EXPECT_LT(differing(window, file), 0.001) << which;
                EXPECT_LT(differing(file, window), 0.001) << which;
            }
}

} // namespace
} // namespace tavu
