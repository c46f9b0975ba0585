#pragma once

#include "dialogs.h"
#include "preferences.h"

#include <functional>

#include <gtk/gtk.h>

namespace tavu {

// The user's permission for the app to record from the microphone. Asked once in a native
// dialog; the answer is kept in the app's preferences ("tavu.microphonePermission") and given
// again without asking. The answer is always delivered from the main loop, exactly once.
class RecordPermission {
  public:
    static constexpr std::string_view preferenceKey = "tavu.microphonePermission";

    // The question is shown over `parent` and kept among `dialogs`. Closed without a choice
    // (or with its owner), it answers "not allowed" and is asked again next time.
    static void request(Preferences& preferences, GtkWindow* parent, OwnedDialogs& dialogs,
                        std::function<void(bool granted)> answer);
};

} // namespace tavu
