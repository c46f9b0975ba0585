#pragma once

#include "renderer_choice.h"

namespace tavu {

// Chooses how this program draws and sets the toolkit up for it (its debug log says which and
// why); call before the toolkit starts, with its version (gtk_get_major_version(),
// gtk_get_minor_version()). `alwaysCairo`: the program's windows are small and still, so they
// draw with cairo and leave GL alone whatever the machine.
Renderer startRenderer(ToolkitVersion toolkit, bool alwaysCairo = false);

} // namespace tavu
