#include "app_delegate.h"
#include "renderer.h"

#include <algorithm>
#include <string_view>

int main(int argc, char** argv) {
    // Before the toolkit starts: where GL would run on the CPU, the window and the engine
    // both draw without it. A run driven by WebDriver keeps the engine's default: the engine
    // (WebKitGTK 2.50) crashes taking WebDriver's screenshots when it draws without GL.
    const bool automation = std::any_of(argv + 1, argv + argc, [](const char* argument) {
        return std::string_view(argument) == "--automation";
    });
    tavu::WorkspaceViewController::Configuration configuration;
    configuration.hardwareAcceleration = automation || tavu::startRenderer() == tavu::Renderer::Gl;
    tavu::AppDelegate delegate(std::move(configuration));
    return delegate.run(argc, argv);
}
