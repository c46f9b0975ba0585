#pragma once

#include "signal_connections.h"

#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include <adwaita.h>

namespace tavu {

// Calls `answer` exactly once: with the response the user chose (a button, or the close
// response for Escape and the window's close), or with nullopt when the dialog goes away
// unanswered (destroyed with its parent or by its owner). The callback belongs to the dialog.
using DialogAnswer = std::function<void(std::optional<std::string_view> response)>;
void answerOnce(AdwMessageDialog* dialog, DialogAnswer answer);

// The dialogs one owner has on screen. The owner closes them before it goes (they are
// destroyed, and so answered, while everything they answer to still exists).
class OwnedDialogs {
  public:
    OwnedDialogs() = default;
    OwnedDialogs(const OwnedDialogs&) = delete;
    OwnedDialogs& operator=(const OwnedDialogs&) = delete;
    ~OwnedDialogs() { closeAll(); }

    // Shows `dialog` and keeps it until it is destroyed. Ctrl+Q quits from it as from the window
    // (the application's quit action), whatever the dialog asks.
    void present(GtkWindow* dialog);
    // Keeps an already shown dialog.
    void adopt(GtkWindow* dialog);
    bool empty() const { return open_.empty(); }
    // Destroys every dialog still open (without telling `emptied`).
    void closeAll();
    // Destroys the open dialogs `which` chooses (answered as the destroyed are).
    void closeIf(const std::function<bool(GtkWindow*)>& which);
    // Called each time the user's closing of a dialog leaves none open.
    void onEmptied(std::function<void()> emptied) { emptied_ = std::move(emptied); }

  private:
    std::vector<GtkWindow*> open_;
    std::function<void()> emptied_;
    SignalConnections connections_;
};

} // namespace tavu
