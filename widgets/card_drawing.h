#pragma once

#include "widget_card.h"

#include <filesystem>

#include <cairo.h>

namespace tavu {

// Draws `layout` at the origin of `cr`. With `redacted`, privacy-sensitive texts are drawn as
// grey placeholder bars instead.
void drawCard(cairo_t* cr, const CardLayout& layout, bool redacted);

// Draws `layout` into a PNG file at `scale` pixels per logical pixel; false on failure.
bool writeCardPng(const CardLayout& layout, const std::filesystem::path& file, bool redacted,
                  double scale = 2);

} // namespace tavu
