/*
 * Checks the choice between drawing with GL and with Cairo, and what that choice asks of the
 * toolkit. readGraphicsFacts gathers the environment variables and the drivers of the render
 * nodes, chooseRenderer decides from those facts, and rendererEnvironment turns a decision into
 * the variables still to be set. The machine is played by the tests: variables come from a map
 * through lookup(), drivers from a folder laid out like the kernel's.
 */
#include "renderer_choice.h"
#include "test_environment.h"

#include <map>

#include <gtest/gtest.h>

namespace tavu {
namespace {

namespace fs = std::filesystem;
using Variables = std::map<std::string, std::string>;

// Holds the map by reference, so the map must outlive the function returned. A temporary, as in
// lookup({}), lasts until the end of the full expression: enough for a call that reads at once,
// not for a lookup kept in a variable.
auto lookup(const Variables& variables) {
    return [&variables](const char* name) -> std::optional<std::string> {
        const auto found = variables.find(name);
        return found == variables.end() ? std::nullopt : std::optional(found->second);
    };
}

TEST(RendererChoice, GlOnlyWhereAGpuDrawsUnlessTheUserSaysOtherwise) {
    // TAVU_RENDERER has the first say, then GSK_RENDERER, then the automatic choice, which takes
    // GL when at least one node has a real GPU and software GL is not asked for. "Cairo" with a
    // capital is understood, and an unknown word such as vulkan counts as auto, so with i915 the
    // result is Gl.
    const struct {
        const char* name;
        Variables environment;
        std::vector<std::string> drivers;
        Renderer expected;
    } cases[] = {
        {"no render node (Xvfb, a VM without 3D)", {}, {}, Renderer::Cairo},
        {"a GPU", {}, {"i915"}, Renderer::Gl},
        {"a render node without a GPU", {}, {"vgem"}, Renderer::Cairo},
        {"a GPU beside one without", {}, {"amdgpu", "vgem"}, Renderer::Gl},
        {"software GL asked for", {{"LIBGL_ALWAYS_SOFTWARE", "1"}}, {"i915"}, Renderer::Cairo},
        {"software GL turned off", {{"LIBGL_ALWAYS_SOFTWARE", "0"}}, {"i915"}, Renderer::Gl},
        {"Mesa's CPU driver", {{"GALLIUM_DRIVER", "llvmpipe"}}, {"nouveau"}, Renderer::Cairo},
        {"Mesa's GPU driver", {{"GALLIUM_DRIVER", "radeonsi"}}, {"amdgpu"}, Renderer::Gl},
        {"the setting: gl", {{"TAVU_RENDERER", "gl"}}, {}, Renderer::Gl},
        {"the setting: cairo", {{"TAVU_RENDERER", "Cairo"}}, {"i915"}, Renderer::Cairo},
        {"the setting: auto", {{"TAVU_RENDERER", "auto"}}, {}, Renderer::Cairo},
        {"the setting: unknown is auto", {{"TAVU_RENDERER", "vulkan"}}, {"i915"}, Renderer::Gl},
        {"the toolkit's setting: gl", {{"GSK_RENDERER", "gl"}}, {}, Renderer::Gl},
        {"the toolkit's setting: cairo", {{"GSK_RENDERER", "cairo"}}, {"i915"}, Renderer::Cairo},
        {"ours wins over the toolkit's",
         {{"TAVU_RENDERER", "cairo"}, {"GSK_RENDERER", "gl"}},
         {"i915"},
         Renderer::Cairo},
    };
    for (const auto& c : cases) {
        // The machine as files, as the kernel lists it.
        const fs::path drm = test::home() / "drm";
        // The rows share this folder. Without clearing it, renderD129 with vgem from the fourth
        // row would still be listed in the fifth, which has a single driver.
        fs::remove_all(drm);
        fs::create_directories(drm / "card0");
        for (std::size_t i = 0; i < c.drivers.size(); ++i) {
            // Linux numbers render nodes from 128, so two drivers give renderD128 and renderD129.
            const fs::path node = drm / ("renderD" + std::to_string(128 + i));
            fs::create_directories(node / "device");
            // The test creates nothing at the link's target. The driver's name is the last part of
            // the target's path, so it has to be read from the link itself and not by following
            // it.
            fs::create_symlink("../../../bus/pci/drivers/" + c.drivers[i], node / "device/driver");
        }
        const GraphicsFacts facts = readGraphicsFacts(lookup(c.environment), drm);
        const RendererChoice choice = chooseRenderer(facts);
        EXPECT_EQ(choice.renderer, c.expected) << c.name << ": " << choice.reason;
        EXPECT_FALSE(choice.reason.empty()) << c.name;
    }
}

TEST(RendererChoice, AnUnreadableDriverListMeansNoGpu) {
    // A folder that does not exist has to give an empty list, not an exception that would stop the
    // start.
    const GraphicsFacts facts = readGraphicsFacts(lookup({}), test::home() / "missing");
    EXPECT_TRUE(facts.renderDrivers.empty());
    EXPECT_EQ(chooseRenderer(facts).renderer, Renderer::Cairo);
}

TEST(RendererChoice, CairoSetsTheToolkitUpInItsOwnWordsAndKeepsWhatTheUserSet) {
    using Changes = std::vector<std::pair<std::string, std::string>>;
    // At 4.16 the way to turn GL off changes from gl-disable in GDK_DEBUG to gl in GDK_DISABLE.
    // The three versions lie below, on and above that boundary.
    constexpr ToolkitVersion before{4, 8}, from{4, 16}, later{4, 18};
    // expected lists just the variables to change, in order, each with its whole new value: events
    // becomes events,gl-disable, so the user's flag survives. Flags are compared as whole words,
    // split at commas or colons; gl-disable-x is therefore not gl-disable, and the real flag is
    // still added after it.
    const struct {
        const char* name;
        Renderer renderer;
        ToolkitVersion toolkit;
        Variables environment;
        Changes expected;
    } cases[] = {
        {"GL changes nothing", Renderer::Gl, before, {}, {}},
        {"GL changes nothing (4.18)", Renderer::Gl, later, {}, {}},
        {"cairo (4.8)",
         Renderer::Cairo,
         before,
         {},
         {{"GSK_RENDERER", "cairo"}, {"GDK_DEBUG", "gl-disable"}}},
        {"cairo (4.16)",
         Renderer::Cairo,
         from,
         {},
         {{"GSK_RENDERER", "cairo"}, {"GDK_DISABLE", "gl"}}},
        {"cairo (4.18)",
         Renderer::Cairo,
         later,
         {},
         {{"GSK_RENDERER", "cairo"}, {"GDK_DISABLE", "gl"}}},
        {"the user's renderer stays",
         Renderer::Cairo,
         before,
         {{"GSK_RENDERER", "cairo"}},
         {{"GDK_DEBUG", "gl-disable"}}},
        {"the user's debug flags stay",
         Renderer::Cairo,
         before,
         {{"GDK_DEBUG", "events"}},
         {{"GSK_RENDERER", "cairo"}, {"GDK_DEBUG", "events,gl-disable"}}},
        {"the user's debug flags are left alone from 4.16",
         Renderer::Cairo,
         later,
         {{"GSK_RENDERER", "cairo"}, {"GDK_DEBUG", "events"}},
         {{"GDK_DISABLE", "gl"}}},
        {"the user's disabled features stay",
         Renderer::Cairo,
         later,
         {{"GSK_RENDERER", "cairo"}, {"GDK_DISABLE", "vulkan"}},
         {{"GDK_DISABLE", "vulkan,gl"}}},
        {"already disabled (4.8)",
         Renderer::Cairo,
         before,
         {{"GSK_RENDERER", "cairo"}, {"GDK_DEBUG", "events:gl-disable"}},
         {}},
        {"already disabled (4.18)",
         Renderer::Cairo,
         later,
         {{"GSK_RENDERER", "cairo"}, {"GDK_DISABLE", "vulkan,gl"}},
         {}},
        {"the old word does not count from 4.16",
         Renderer::Cairo,
         later,
         {{"GSK_RENDERER", "cairo"}, {"GDK_DEBUG", "gl-disable"}},
         {{"GDK_DISABLE", "gl"}}},
        {"a flag that only starts alike",
         Renderer::Cairo,
         before,
         {{"GSK_RENDERER", "cairo"}, {"GDK_DEBUG", "gl-disable-x"}},
         {{"GDK_DEBUG", "gl-disable-x,gl-disable"}}},
        {"a flag that only starts alike (4.18)",
         Renderer::Cairo,
         later,
         {{"GSK_RENDERER", "cairo"}, {"GDK_DISABLE", "gles-api"}},
         {{"GDK_DISABLE", "gles-api,gl"}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rendererEnvironment(c.renderer, lookup(c.environment), c.toolkit), c.expected)
            << c.name;
}

} // namespace
} // namespace tavu
