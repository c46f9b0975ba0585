#pragma once

#include "widget_card.h"

#include <gtk/gtk.h>

namespace tavu {

// A card drawn with the toolkit's own render nodes (a gradient, rounded fills, runs of glyphs)
// rather than one cairo drawing: a frame that changes some of the card's texts repaints only
// their places, not the whole window. The area reads `layout` and `redacted` at each drawing and
// takes the layout's size; both must outlive the area. Its accessible role is a button's.
GtkWidget* newCardArea(const CardLayout& layout, const bool& redacted);
bool isCardArea(GtkWidget* widget);

} // namespace tavu
