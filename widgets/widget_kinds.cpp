#include "widget_kinds.h"

namespace tavu {

const WidgetConfiguration* TaVuWidgets::find(std::string_view kind) {
    for (const auto& widget : body)
        if (widget.kind == kind)
            return &widget;
    return nullptr;
}

} // namespace tavu
