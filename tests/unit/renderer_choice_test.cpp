#include "renderer_choice.h"
#include "test_environment.h"

#include <map>

#include <gtest/gtest.h>

namespace tavu {
namespace {

namespace fs = std::filesystem;
using Variables = std::map<std::string, std::string>;

auto lookup(const Variables& variables) {
    return [&variables](const char* name) -> std::optional<std::string> {
        const auto found = variables.find(name);
        return found == variables.end() ? std::nullopt : std::optional(found->second);
    };
}

TEST(RendererChoice, GlOnlyWhereAGpuDrawsUnlessTheUserSaysOtherwise) {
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
        fs::remove_all(drm);
        fs::create_directories(drm / "card0");
        for (std::size_t i = 0; i < c.drivers.size(); ++i) {
            const fs::path node = drm / ("renderD" + std::to_string(128 + i));
            fs::create_directories(node / "device");
            fs::create_symlink("../../../bus/pci/drivers/" + c.drivers[i], node / "device/driver");
        }
        const GraphicsFacts facts = readGraphicsFacts(lookup(c.environment), drm);
        const RendererChoice choice = chooseRenderer(facts);
        EXPECT_EQ(choice.renderer, c.expected) << c.name << ": " << choice.reason;
        EXPECT_FALSE(choice.reason.empty()) << c.name;
    }
}

TEST(RendererChoice, AnUnreadableDriverListMeansNoGpu) {
    const GraphicsFacts facts = readGraphicsFacts(lookup({}), test::home() / "missing");
    EXPECT_TRUE(facts.renderDrivers.empty());
    EXPECT_EQ(chooseRenderer(facts).renderer, Renderer::Cairo);
}

TEST(RendererChoice, CairoSetsTheToolkitUpAndKeepsWhatTheUserSet) {
    using Changes = std::vector<std::pair<std::string, std::string>>;
    const struct {
        const char* name;
        Renderer renderer;
        Variables environment;
        Changes expected;
    } cases[] = {
        {"GL changes nothing", Renderer::Gl, {}, {}},
        {"cairo", Renderer::Cairo, {}, {{"GSK_RENDERER", "cairo"}, {"GDK_DEBUG", "gl-disable"}}},
        {"the user's renderer stays",
         Renderer::Cairo,
         {{"GSK_RENDERER", "cairo"}},
         {{"GDK_DEBUG", "gl-disable"}}},
        {"the user's debug flags stay",
         Renderer::Cairo,
         {{"GDK_DEBUG", "events"}},
         {{"GSK_RENDERER", "cairo"}, {"GDK_DEBUG", "events,gl-disable"}}},
        {"already disabled",
         Renderer::Cairo,
         {{"GSK_RENDERER", "cairo"}, {"GDK_DEBUG", "events:gl-disable"}},
         {}},
        {"a flag that only starts alike",
         Renderer::Cairo,
         {{"GSK_RENDERER", "cairo"}, {"GDK_DEBUG", "gl-disable-x"}},
         {{"GDK_DEBUG", "gl-disable-x,gl-disable"}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rendererEnvironment(c.renderer, lookup(c.environment)), c.expected) << c.name;
}

} // namespace
} // namespace tavu
