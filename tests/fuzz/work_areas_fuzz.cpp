// What a desktop's helper may send the widgets' desktop layer, on any input: a position as the
// bus carries it (the first eight bytes, two 32-bit integers) and work areas as JSON (the rest).
// No crash and no undefined behaviour; accepted work areas are rectangles within the bounds, an
// accepted position lies within them too, and a widget kept on areas it fits in, or first placed
// on one with room, lies wholly inside one of them.
#include "fuzz_check.h"
#include "widget_placements.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace {

constexpr int kWidth = 364, kHeight = 220; // the larger card

bool inside(const tavu::WidgetPosition& at, const tavu::ScreenArea& area) {
    return at.x >= area.x && at.y >= area.y && at.x + kWidth <= area.x + area.width &&
           at.y + kHeight <= area.y + area.height;
}

bool fits(const tavu::ScreenArea& area) {
    return area.width >= kWidth && area.height >= kHeight;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 8)
        return 0;
    std::int32_t x = 0, y = 0;
    std::memcpy(&x, data, 4);
    std::memcpy(&y, data + 4, 4);
    const std::string_view text(reinterpret_cast<const char*>(data) + 8, size - 8);

    const auto position = tavu::reportedPosition(x, y);
    FUZZ_REQUIRE(!position || (std::abs(position->x) <= tavu::kFarthestCoordinate &&
                               std::abs(position->y) <= tavu::kFarthestCoordinate));
    const auto areas = tavu::parseWorkAreas(text);
    if (!areas)
        return 0;
    FUZZ_REQUIRE(areas->size() <= tavu::kMostWorkAreas);
    for (const auto& area : *areas)
        FUZZ_REQUIRE(
            area.width > 0 && area.height > 0 && std::abs(area.x) <= tavu::kFarthestCoordinate &&
            std::abs(area.y) <= tavu::kFarthestCoordinate &&
            area.width <= tavu::kFarthestCoordinate && area.height <= tavu::kFarthestCoordinate);
    if (position && std::ranges::all_of(*areas, fits)) {
        const auto kept = tavu::clampedToAreas(*position, kWidth, kHeight, *areas);
        FUZZ_REQUIRE(areas->empty() || std::ranges::any_of(*areas, [&](const auto& area) {
                         return inside(kept, area);
                     }));
    }
    // With room for the margins around it, a widget's first place is inside the area.
    if (!areas->empty() && areas->front().width >= kWidth + 32 &&
        areas->front().height >= kHeight + 32)
        FUZZ_REQUIRE(
            inside(tavu::freePlace(areas->front(), kWidth, kHeight, *areas), areas->front()));
    return 0;
}
