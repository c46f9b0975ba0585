#pragma once

#include "widget_kinds.h"

#include <functional>

#include <gtk/gtk.h>

namespace tavu {

// The gallery of the widgets the extension offers: each kind with its display name,
// description and size, drawn live by the card's own code from the cached schedule (or as a
// placeholder with private content hidden), read once when the gallery opens. 添加 calls
// `choose` with the kind. The window is GTK's; `choose` goes with it.
GtkWindow* newWidgetGallery(GtkApplication* application, bool redacted,
                            std::function<void(const WidgetConfiguration&)> choose);

// With `full`, the 添加 buttons are off and the gallery says why.
void widgetGallerySetFull(GtkWindow* gallery, bool full);

} // namespace tavu
