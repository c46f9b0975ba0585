/*
 * Takes cairo outright for small, still windows, and otherwise lets chooseRenderer decide from the
 * graphics facts. The choice takes effect through the environment, which is why it must precede
 * the toolkit's start.
 */
#include "renderer.h"

#include <glib.h>

namespace tavu {

Renderer startRenderer(ToolkitVersion toolkit, bool alwaysCairo) {
    const RendererChoice choice = alwaysCairo
                                      ? RendererChoice{Renderer::Cairo, "small, still windows"}
                                      : chooseRenderer(readGraphicsFacts(processVariable));
    setRendererEnvironment(choice.renderer, toolkit);
    g_debug("drawing with %s: %s", choice.renderer == Renderer::Gl ? "GL" : "cairo, without GL",
            choice.reason.c_str());
    return choice.renderer;
}

} // namespace tavu
