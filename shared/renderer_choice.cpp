/*
 * Decides between GL and cairo drawing and turns the decision into toolkit environment variables.
 * Facts are gathered first, the choice is made from them alone, and the changes are worked out as
 * a list before one function applies them to the process. Because the environment is read through
 * a passed function, everything up to that last step can run on made-up values.
 */
#include "renderer_choice.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string_view>
#include <system_error>

namespace tavu {
namespace {

// Kernel drivers with a render node but no GPU behind it.
constexpr std::array<std::string_view, 2> kNoGpuDrivers{"vgem", "vkms"};
// Mesa's drivers that draw on the CPU.
constexpr std::array<std::string_view, 3> kSoftwareGallium{"llvmpipe", "softpipe", "swr"};

// The comparison is exact: "1", "no" and "FALSE" all count as true.
bool truthy(std::string_view value) {
    return !value.empty() && value != "0" && value != "false";
}

// The unsigned char parameter matters: std::tolower is undefined for negative values other than
// EOF.
std::string lower(std::string text) {
    std::ranges::transform(text, text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// "NAME=value" for the debug log (appended: GCC 12 warns falsely on `string + literal` here).
std::string assignment(std::string_view name, std::string_view value) {
    std::string text(name);
    text += '=';
    text += value;
    return text;
}

} // namespace

GraphicsFacts
readGraphicsFacts(const std::function<std::optional<std::string>(const char*)>& environment,
                  const std::filesystem::path& drm) {
    GraphicsFacts facts;
    facts.setting = environment(kRendererSetting);
    facts.gskRenderer = environment("GSK_RENDERER");
    if (const auto software = environment("LIBGL_ALWAYS_SOFTWARE"); software && truthy(*software))
        facts.forcedSoftware = "LIBGL_ALWAYS_SOFTWARE=" + *software;
    else if (const auto gallium = environment("GALLIUM_DRIVER");
             gallium && std::ranges::find(kSoftwareGallium, *gallium) != kSoftwareGallium.end())
        facts.forcedSoftware = "GALLIUM_DRIVER=" + *gallium;
    std::error_code error;
    // With the error code, a missing or unreadable folder gives an empty loop instead of an
    // exception, and so no render drivers.
    for (const auto& entry : std::filesystem::directory_iterator(drm, error)) {
        if (!entry.path().filename().string().starts_with("renderD"))
            continue;
        std::error_code unreadable;
        const auto driver =
            std::filesystem::read_symlink(entry.path() / "device/driver", unreadable);
        // An unreadable driver link still counts as a GPU in chooseRenderer, since "unknown" is
        // not among the drivers it skips.
        facts.renderDrivers.push_back(unreadable ? "unknown" : driver.filename().string());
    }
    // Directory order is unspecified; sorting makes the driver named in the reason predictable.
    std::ranges::sort(facts.renderDrivers);
    return facts;
}

// The first match wins: our own setting, the toolkit's, forced software drawing, then the
// hardware. A setting other than "gl" or "cairo" behaves like "auto".
RendererChoice chooseRenderer(const GraphicsFacts& facts) {
    const std::string setting = lower(facts.setting.value_or("auto"));
    if (setting == "gl")
        return {Renderer::Gl, assignment(kRendererSetting, "gl")};
    if (setting == "cairo")
        return {Renderer::Cairo, assignment(kRendererSetting, "cairo")};
    if (facts.gskRenderer) // the toolkit's own setting, as the user gave it
        return {lower(*facts.gskRenderer) == "cairo" ? Renderer::Cairo : Renderer::Gl,
                assignment("GSK_RENDERER", *facts.gskRenderer)};
    if (facts.forcedSoftware)
        return {Renderer::Cairo, *facts.forcedSoftware};
    // One real driver is enough: {"i915", "vgem"} gives GL, {"vgem"} alone falls through to cairo.
    for (const auto& driver : facts.renderDrivers)
        if (std::ranges::find(kNoGpuDrivers, driver) == kNoGpuDrivers.end())
            return {Renderer::Gl, "GPU render node (" + driver + ")"};
    return {Renderer::Cairo, "no GPU render node"};
}

std::vector<std::pair<std::string, std::string>>
rendererEnvironment(Renderer renderer,
                    const std::function<std::optional<std::string>(const char*)>& environment,
                    ToolkitVersion toolkit) {
    if (renderer == Renderer::Gl)
        return {};
    std::vector<std::pair<std::string, std::string>> changes;
    if (!environment("GSK_RENDERER"))
        changes.emplace_back("GSK_RENDERER", "cairo");
    const bool ownVariable = toolkit.major > 4 || (toolkit.major == 4 && toolkit.minor >= 16);
    const char* variable = ownVariable ? "GDK_DISABLE" : "GDK_DEBUG";
    const std::string_view flag = ownVariable ? "gl" : "gl-disable";
    const std::string flags = environment(variable).value_or("");
    std::string_view rest = flags;
    bool disabled = false;
    // Compares whole words, so a longer flag that merely contains `flag` does not count. With
    // toolkit 4.14 and GDK_DEBUG=interactive the result is "interactive,gl-disable"; if the flag
    // is already there, the variable is left alone.
    while (!rest.empty()) {
        const auto end = rest.find_first_of(",: ");
        disabled = disabled || rest.substr(0, end) == flag;
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    if (!disabled) {
        std::string value = flags;
        if (!value.empty())
            value += ',';
        value += flag;
        changes.emplace_back(variable, std::move(value));
    }
    return changes;
}

std::optional<std::string> processVariable(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

void setRendererEnvironment(Renderer renderer, ToolkitVersion toolkit) {
    // Overwriting loses nothing, as each value already includes the flags held before. Other
    // threads must not be reading the environment meanwhile.
    for (const auto& [name, value] : rendererEnvironment(renderer, processVariable, toolkit))
        ::setenv(name.c_str(), value.c_str(), 1);
}

} // namespace tavu
