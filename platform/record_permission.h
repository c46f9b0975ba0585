#pragma once

#include "preferences.h"

#include <functional>

#include <gtk/gtk.h>

namespace tavu {

// The user's permission for the app to record from the microphone. Asked once in a native
// dialog; the answer is kept in the app's preferences ("tavu.microphonePermission") and given
// again without asking. The answer is always delivered from the main loop.
class RecordPermission {
  public:
    static constexpr std::string_view preferenceKey = "tavu.microphonePermission";

    // `present` shows the question dialog (so the caller can count it as presented).
    static void request(Preferences& preferences, GtkWindow* parent,
                        const std::function<void(GtkWindow*)>& present,
                        std::function<void(bool granted)> answer);
};

} // namespace tavu
