#pragma once

#include "widget_card.h"

#include <string_view>

namespace tavu {

// Text measurement and drawing of the card (Pango on a cairo font map; no display needed).
// The card's typeface is Noto Sans CJK SC.
inline constexpr char kCardTypeface[] = "Noto Sans CJK SC";

double textWidth(std::string_view text, CardFont font);
double lineHeight(CardFont font);

} // namespace tavu
