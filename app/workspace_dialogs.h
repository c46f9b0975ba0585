#pragma once

#include "dialogs.h"

#include <functional>
#include <string>
#include <string_view>

#include <adwaita.h>
#include <webkit/webkit.h>

namespace tavu {

// The dialogs of the workspace, each titled as the app's dialogs are and answered exactly once
// (see answerOnce). They are built here and shown by their owner.

// The one-button alert "朗序" with `text`; `closed` runs once when the user dismissed it.
AdwMessageDialog* newAlert(GtkWindow* parent, std::string_view text, std::function<void()> closed);

// The server settings dialog, filled with `current`; `save` gets the entered text when the
// user saves (the dialog closes right after).
AdwMessageDialog* newServerSettingsDialog(GtkWindow* parent, std::string_view current,
                                          std::function<void(std::string entered)> save);

// The page's alert or confirm: the page waits until the dialog is answered; a dialog that goes
// away unanswered counts as dismissed (confirm gives false). Other kinds give null.
AdwMessageDialog* newScriptDialog(GtkWindow* parent, WebKitScriptDialog* request);
// Whether `dialog` is the page's alert or confirm (made by newScriptDialog).
bool isPageDialog(GtkWindow* dialog);

} // namespace tavu
