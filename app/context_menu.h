#pragma once

#include <webkit/webkit.h>

namespace tavu {

// Keeps only the engine's editing items in its context menu: cut, copy, paste, delete, select
// all, the spelling suggestions and the input aids. Browser items (back, reload, open in a new
// window, download, …) go; the inspector stays when `keepInspector`. Separators are tidied.
// Returns whether anything is left to show.
bool limitToEditing(WebKitContextMenu* menu, bool keepInspector);

} // namespace tavu
