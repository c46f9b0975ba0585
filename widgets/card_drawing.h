#pragma once

#include "widget_card.h"

#include <filesystem>

#include <cairo.h>
#include <pango/pango.h>

namespace tavu {

// Where a card is drawn: the pieces of a card, in the order they are drawn, all in the card's
// logical pixels.
class CardCanvas {
  public:
    virtual ~CardCanvas() = default;
    // The whole card, the colours evenly spaced from the top-leading corner to the
    // bottom-trailing one.
    virtual void gradient(double width, double height, const std::vector<Rgba>& colors) = 0;
    // `radius` is at most half the frame's width and height.
    virtual void fill(const Rect& frame, double radius, const Rgba& color) = 0;
    // `text` with its top-leading corner at (x, y).
    virtual void text(PangoLayout* text, double x, double y, const Rgba& color) = 0;
};

// Draws `layout` on `canvas`, its texts laid out on `context`. With `redacted`,
// privacy-sensitive texts are drawn as grey placeholder bars instead.
void drawCard(CardCanvas& canvas, PangoContext* context, const CardLayout& layout, bool redacted);
// The same at the origin of `cr`.
void drawCard(cairo_t* cr, const CardLayout& layout, bool redacted);

// The Pango context the cards' texts are measured on (metrics unhinted), for laying out a
// card's texts elsewhere than on a cairo context.
PangoContext* cardTextContext();

// Draws `layout` into a PNG file at `scale` pixels per logical pixel; false on failure.
bool writeCardPng(const CardLayout& layout, const std::filesystem::path& file, bool redacted,
                  double scale = 2);

} // namespace tavu
