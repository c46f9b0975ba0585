/*
 * Keeps the widgets' settings in one JSON file, read and written through WidgetData.
 */
#include "widget_settings.h"

#include "widget_data.h"

namespace tavu {
namespace {

constexpr std::string_view kFile = "widget-settings.json";

} // namespace

bool WidgetSettings::hideNames() {
    const auto settings = WidgetData::read(kFile);
    const auto found = settings.find("hideNames");
    // A missing or non-boolean value means false; get<bool> would throw on another type.
    return found != settings.end() && found->is_boolean() && found->get<bool>();
}

bool WidgetSettings::setHideNames(bool hide) {
    // Read first so that other keys survive.
    auto settings = WidgetData::read(kFile);
    settings["hideNames"] = hide;
    return WidgetData::write(settings, kFile);
}

} // namespace tavu
