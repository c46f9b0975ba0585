#pragma once

#include "gobject_ptr.h"
#include "main_loop.h"

#include <functional>

#include <gio/gio.h>

namespace tavu {

// KWin runs the package's script (installed beside its own) once it is loaded; users who have
// turned it on in the system settings have it loaded already, and nothing is done. KWin takes
// its name on the bus before its scripting is there: a program started with the session asks
// again every kAgain, kAttempts times, unless there is no KWin at all. `ready` runs once, on the
// main loop, when the script runs (loaded now or before) or when it will not (no KWin, no
// script, refused, or KWin never answered).
class KWinScriptLoader {
  public:
    static constexpr const char* kScript = "tavu-widgets";
    static constexpr int kAttempts = 20;
    static constexpr std::chrono::milliseconds kAgain{500};

    KWinScriptLoader(GDBusConnection* bus, std::function<void()> ready)
        : bus_(retain(bus)), ready_(std::move(ready)) {
        load(0);
    }

    // Takes the script out of KWin (it starts widgets that end unasked again) before the
    // widgets end as the user asked; waits for KWin at most kUnloadWaitMs.
    void unload();
    static constexpr int kUnloadWaitMs = 1000;

  private:
    void load(int attempt);
    void done();

    GObjectPtr<GDBusConnection> bus_;
    std::function<void()> ready_;
    Timeout again_;
    OwnedTasks tasks_; // answers of the bus, dropped once the loader is gone
};

} // namespace tavu
