/*
 * Names widget sizes and finds a configuration by its exact kind; the pointer refers to static
 * data.
 */
#include "widget_kinds.h"

namespace tavu {

const char* familyText(WidgetFamily family) {
    return family == WidgetFamily::SystemSmall ? "小" : "中";
}

const WidgetConfiguration* TaVuWidgets::find(std::string_view kind) {
    for (const auto& widget : body)
        if (widget.kind == kind)
            return &widget;
    return nullptr;
}

} // namespace tavu
