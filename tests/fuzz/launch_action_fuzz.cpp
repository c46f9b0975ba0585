// Properties of the launch-URL grammar on any text: an accepted action is one of the known
// views or "record:" with an id of 1 to 100 characters, and holds only ASCII letters, digits,
// "_", "-" and ":", so it can never carry script or markup into the page.
#include "fuzz_check.h"
#include "launch_action.h"
#include "page_scripts.h"

#include <array>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view url(reinterpret_cast<const char*>(data), size);
    const auto action = tavu::launchActionFor(url);
    if (!action)
        return 0;
    for (const char c : *action)
        FUZZ_REQUIRE((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                     c == '_' || c == '-' || c == ':');
    static constexpr std::array<std::string_view, 4> kViews = {"booking", "client-create",
                                                               "schedule", "flash"};
    if (action->starts_with("record:")) {
        const std::size_t id = action->size() - 7;
        FUZZ_REQUIRE(id >= 1 && id <= 100);
        FUZZ_REQUIRE(action->find(':', 7) == std::string::npos);
    } else {
        bool known = false;
        for (const auto view : kViews)
            known = known || *action == view;
        FUZZ_REQUIRE(known);
    }
    FUZZ_REQUIRE(!tavu::launchScript(*action).empty());
    return 0;
}
