#include "app_delegate.h"
#include "renderer.h"

int main(int argc, char** argv) {
    // Before the toolkit starts: where GL would run on the CPU, the window and the engine
    // both draw without it.
    tavu::WorkspaceViewController::Configuration configuration;
    configuration.hardwareAcceleration = tavu::startRenderer() == tavu::Renderer::Gl;
    tavu::AppDelegate delegate(std::move(configuration));
    return delegate.run(argc, argv);
}
