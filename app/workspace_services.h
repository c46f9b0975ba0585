#pragma once

#include "dialogs.h"
#include "main_loop.h"
#include "preferences.h"

#include <functional>
#include <string_view>

#include <adwaita.h>
#include <webkit/webkit.h>

namespace tavu {

// What a room of the workspace uses of the window it serves: its web view (null before it is
// built), the window its dialogs belong to,
// the dialogs it keeps (closed before the window's controller goes), tasks for the main loop's
// next turn (dropped with the controller), and the app's one-button alert.
struct WorkspaceServices {
    std::function<WebKitWebView*()> webView;
    std::function<GtkWindow*()> window;
    OwnedDialogs& dialogs;
    OwnedTasks& tasks;
    std::function<void(std::string_view text)> message;
    // A short notice over the page that goes by itself (the overlay takes the toast).
    std::function<void(AdwToast* toast)> toast;
    Preferences& preferences;

    // True while a dialog of the workspace is on screen: no second one opens over it.
    bool presenting() const { return !dialogs.empty(); }
};

} // namespace tavu
