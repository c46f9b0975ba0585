#pragma once

#include "dialogs.h"
#include "preferences.h"

#include <functional>

#include <gtk/gtk.h>

namespace tavu {

// The user's permission for the app to use the microphone. Asked in a native dialog the first
// time; a choice is kept in the app's preferences ("tavu.microphonePermission") and given again
// without asking, until the user changes it in the app's preferences. The answer is always
// delivered from the main loop, exactly once.
class RecordPermission {
  public:
    static constexpr std::string_view preferenceKey = "tavu.microphonePermission";

    // The stored choice: asked each time until the user allows or refuses for good.
    enum class Choice { Ask, Allow, Deny };
    static Choice stored(const Preferences& preferences);
    static void store(Preferences& preferences, Choice choice);

    // The question is shown over `parent` and kept among `dialogs`. Closed without a choice
    // (Escape, the window's close, or with its owner), it answers "not allowed" and decides
    // nothing: it is asked again next time.
    static void request(Preferences& preferences, GtkWindow* parent, OwnedDialogs& dialogs,
                        std::function<void(bool granted)> answer);
};

} // namespace tavu
