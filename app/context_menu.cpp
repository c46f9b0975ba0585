/*
 * Cuts the engine's context menu down to a fixed list of editing actions. limitToEditing walks the
 * items once, asks kept() about each one that is no separator, and collects what must go; the
 * removals follow after the walk.
 */
#include "context_menu.h"

#include <algorithm>
#include <array>
#include <vector>

namespace tavu {
namespace {

constexpr std::array kEditing = {
    WEBKIT_CONTEXT_MENU_ACTION_CUT,
    WEBKIT_CONTEXT_MENU_ACTION_COPY,
    WEBKIT_CONTEXT_MENU_ACTION_PASTE,
    WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT,
    WEBKIT_CONTEXT_MENU_ACTION_DELETE,
    WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL,
    WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS,
    WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND,
    WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING,
    WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING,
    WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS,
    WEBKIT_CONTEXT_MENU_ACTION_UNICODE,
    WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI,
};

bool kept(WebKitContextMenuAction action, bool keepInspector) {
    if (action == WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT)
        return keepInspector;
    // This is an allow list: an action missing from kEditing is removed, including one a newer
    // engine adds.
    return std::ranges::find(kEditing, action) != kEditing.end();
}

} // namespace

bool limitToEditing(WebKitContextMenu* menu, bool keepInspector) {
    std::vector<WebKitContextMenuItem*> remove;
    bool afterItem = false; // a separator only between two kept items
    WebKitContextMenuItem* pendingSeparator = nullptr;
    for (GList* node = webkit_context_menu_get_items(menu); node; node = node->next) {
        auto* item = static_cast<WebKitContextMenuItem*>(node->data);
        if (webkit_context_menu_item_is_separator(item)) {
            // For Cut, separator, Back, separator, Copy: the first separator is held, Back and the
            // second separator go, and Copy then confirms the first.
            if (!afterItem || pendingSeparator)
                remove.push_back(item);
            else
                pendingSeparator = item;
            continue;
        }
        if (!kept(webkit_context_menu_item_get_stock_action(item), keepInspector)) {
            remove.push_back(item);
            continue;
        }
        afterItem = true;
        pendingSeparator = nullptr;
    }
    if (pendingSeparator)
        remove.push_back(pendingSeparator); // nothing kept after it
    // Removing an item during the walk would free the list node that the loop still needs for its
    // next step.
    for (WebKitContextMenuItem* item : remove)
        webkit_context_menu_remove(menu, item);
    return webkit_context_menu_get_n_items(menu) > 0;
}

} // namespace tavu
