#pragma once

// How a program draws, chosen for the machine before the toolkit starts: with GL where the
// machine has a GPU, with cairo (and GL left alone entirely) where GL would run on the CPU,
// whose set-up alone costs more than half a second and a hundred megabytes.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tavu {

enum class Renderer { Gl, Cairo };

// What the choice is made from.
struct GraphicsFacts {
    std::optional<std::string> setting;     // TAVU_RENDERER: "gl", "cairo" or "auto"
    std::optional<std::string> gskRenderer; // GSK_RENDERER, the toolkit's own setting
    std::optional<std::string>
        forcedSoftware;                     // LIBGL_ALWAYS_SOFTWARE / GALLIUM_DRIVER asking for it
    std::vector<std::string> renderDrivers; // the kernel drivers of the GPU render nodes
};

struct RendererChoice {
    Renderer renderer;
    std::string reason; // for the debug log
};

// The variable a user sets to override the choice: "gl", "cairo" or "auto" (the default).
inline constexpr char kRendererSetting[] = "TAVU_RENDERER";

// The facts of this machine: `environment` answers a variable's value (nullopt when unset),
// `drm` is the kernel's list of DRM devices (/sys/class/drm).
GraphicsFacts
readGraphicsFacts(const std::function<std::optional<std::string>(const char*)>& environment,
                  const std::filesystem::path& drm = "/sys/class/drm");

RendererChoice chooseRenderer(const GraphicsFacts& facts);

// The toolkit's release in use (gtk_get_major_version(), gtk_get_minor_version()).
struct ToolkitVersion {
    unsigned major;
    unsigned minor;
};

// The toolkit variables that make `renderer` so, given their present values: for cairo, GSK's
// renderer (unless the user set one) and GL disabled in GDK, in the words of `toolkit`:
// GDK_DISABLE=gl from 4.16, GDK_DEBUG=gl-disable before (each added to what the variable holds).
std::vector<std::pair<std::string, std::string>>
rendererEnvironment(Renderer renderer,
                    const std::function<std::optional<std::string>(const char*)>& environment,
                    ToolkitVersion toolkit);

// A variable of this process's environment (nullopt when unset): the `environment` above.
std::optional<std::string> processVariable(const char* name);

// Sets this process's toolkit variables for `renderer` (rendererEnvironment of its own
// environment); before the toolkit starts.
void setRendererEnvironment(Renderer renderer, ToolkitVersion toolkit);

} // namespace tavu
