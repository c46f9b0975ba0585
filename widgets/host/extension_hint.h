#pragma once

#include "main_loop.h"
#include "shell_extension.h"

#include <gio/gio.h>

namespace tavu {

// GNOME Shell keeps the widgets on its desktop through the package's extension, which only the
// user may turn on: when it is installed and off, the user is told once (a notification whose
// button, 打开扩展, turns it on through the shell's extensions interface). Remembered in the
// widgets' state folder.
class ExtensionHint {
  public:
    static constexpr const char* kExtension = kWidgetsExtension;

    ExtensionHint(GApplication* application, GDBusConnection* bus);

  private:
    OwnedTasks tasks_; // the shell's answer, dropped once the hint is gone
};

} // namespace tavu
