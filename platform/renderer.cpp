#include "renderer.h"

#include <glib.h>

namespace tavu {

Renderer startRenderer(ToolkitVersion toolkit, bool alwaysCairo) {
    const auto environment = [](const char* name) -> std::optional<std::string> {
        const char* value = g_getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
    };
    const RendererChoice choice = alwaysCairo
                                      ? RendererChoice{Renderer::Cairo, "small, still windows"}
                                      : chooseRenderer(readGraphicsFacts(environment));
    for (const auto& [name, value] : rendererEnvironment(choice.renderer, environment, toolkit))
        g_setenv(name.c_str(), value.c_str(), TRUE);
    g_debug("drawing with %s: %s", choice.renderer == Renderer::Gl ? "GL" : "cairo, without GL",
            choice.reason.c_str());
    return choice.renderer;
}

} // namespace tavu
