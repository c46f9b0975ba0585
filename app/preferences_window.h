#pragma once

#include "preferences.h"

#include <functional>
#include <string>

#include <adwaita.h>

namespace tavu {

// The app's one preferences window (首选项): the studio server's address, checked in its row
// (what was typed stays, with the reason it is refused), the microphone's permission, and the
// desktop widgets' start at login and hiding of names, and whether GNOME Shell keeps them on its
// desktop (the shell on `desktopBus`, the session's; null: a desktop without it). The rows of
// settings are bound to their keys: a change is stored at once and followed by the widgets.
struct PreferencesWindowActions {
    // Takes an entered server address: "" when taken, else why it is refused.
    std::function<std::string(const std::string& entered)> applyServer;
};
AdwPreferencesWindow* newPreferencesWindow(GtkWindow* parent, Preferences& preferences,
                                           const PreferencesWindowActions& actions,
                                           GDBusConnection* desktopBus);

} // namespace tavu
