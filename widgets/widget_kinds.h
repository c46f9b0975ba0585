#pragma once

#include "schedule_provider.h"
#include "widget_card.h"

#include <array>
#include <string_view>

namespace tavu {

enum class WidgetFamily { SystemSmall, SystemMedium };

// The size word of a family, as the gallery shows it: "小" or "中".
const char* familyText(WidgetFamily family);

// What a widget kind declares to the widget host.
struct WidgetConfiguration {
    std::string_view kind;
    std::string_view displayName;
    std::string_view description;
    WidgetFamily family;
    bool small;           // the card layout
    std::string_view url; // opened by a tap outside the card's own links
};

// Today's visit count with a button for a new booking, on the small size.
struct CountWidget {
    static constexpr WidgetConfiguration configuration{
        "TaVuCount", "朗序 · 今日来访", "当日来访数量与新建预约", WidgetFamily::SystemSmall,
        true,        "tavu://booking"};
};

// Today's consultation sessions with buttons for a new booking and a new visit, on the medium
// size.
struct VisitsWidget {
    static constexpr WidgetConfiguration configuration{"TaVuSchedule",
                                                       "朗序 · 今日排班",
                                                       "当天咨询安排、新建预约和新建来访",
                                                       WidgetFamily::SystemMedium,
                                                       false,
                                                       "tavu://schedule"};
};

// The widgets the extension offers, in order.
struct TaVuWidgets {
    static constexpr std::array<WidgetConfiguration, 2> body{CountWidget::configuration,
                                                             VisitsWidget::configuration};
    // The configuration of `kind`, or null.
    static const WidgetConfiguration* find(std::string_view kind);
};

// The card a widget of `configuration` draws for `entry`.
inline WidgetCard cardFor(const WidgetConfiguration& configuration, const ScheduleEntry& entry) {
    return {entry, configuration.small};
}

} // namespace tavu
