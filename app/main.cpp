#include "app_delegate.h"
#include "renderer.h"

#include <algorithm>
#include <string_view>

#include <glib.h>
#include <gtk/gtk.h>

int main(int argc, char** argv) {
    // Before the toolkit starts: where GL would run on the CPU, the window and the engine
    // both draw without it. A run driven by WebDriver keeps the engine's default unless cairo is
    // asked for by name: the engine (WebKitGTK 2.50) crashes taking WebDriver's screenshots when
    // it draws without GL.
    const bool automation = std::any_of(argv + 1, argv + argc, [](const char* argument) {
        return std::string_view(argument) == "--automation";
    });
    const bool cairoAsked = tavu::processVariable(tavu::kRendererSetting) == "cairo";
    tavu::WorkspaceViewController::Configuration configuration;
    configuration.hardwareAcceleration =
        (automation && !cairoAsked) ||
        tavu::startRenderer({gtk_get_major_version(), gtk_get_minor_version()}) ==
            tavu::Renderer::Gl;
    // Where the app chose to draw without GL, the engine's warning that GTK has no GL says what
    // the app itself decided: it is not shown. Every other message is.
    if (!configuration.hardwareAcceleration)
        g_log_set_handler(
            nullptr, G_LOG_LEVEL_WARNING,
            [](const char* domain, GLogLevelFlags level, const char* message, gpointer) {
                if (!g_str_has_prefix(message, "Disabled hardware acceleration because GTK failed"))
                    g_log_default_handler(domain, level, message, nullptr);
            },
            nullptr);
    tavu::AppDelegate delegate(std::move(configuration));
    return delegate.run(argc, argv);
}
