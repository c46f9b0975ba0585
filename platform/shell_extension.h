#pragma once

#include "gobject_ptr.h"
#include "main_loop.h"

#include <functional>
#include <optional>
#include <string>

#include <gio/gio.h>

namespace tavu {

// The package's GNOME Shell extension, which keeps the widgets on the shell's desktop.
inline constexpr const char* kWidgetsExtension = "tavu-widgets@tavu.app";

// What GNOME Shell does with an extension, as the user is told it.
enum class ExtensionStatus {
    Asking,       // the shell has not answered yet
    NotNeeded,    // no GNOME Shell: the desktop keeps the widgets (or not) without extensions
    NotInstalled, // the shell does not know the extension
    On,
    Off,
    Failed,    // turned on, but the shell could not run it
    OutOfDate, // made for other versions of the shell
};

// The status from the shell's record of an extension (its "state"); nullopt when the shell
// answered with no record (not installed).
ExtensionStatus extensionStatus(std::optional<double> state);

// The status from GetExtensionInfo's a{sv} record.
ExtensionStatus extensionStatus(GVariant* info);

// One extension as the GNOME Shell on `bus` holds it, followed while this object lives: asked
// when the shell appears, told again by the shell's ExtensionStateChanged, NotNeeded while no
// shell is on the bus. A null bus is a desktop without GNOME Shell. `changed` hears every
// answer, also one that changed nothing (a refused setEnabled).
class ShellExtension {
  public:
    using Changed = std::function<void(ExtensionStatus)>;
    ShellExtension(GDBusConnection* bus, std::string uuid, Changed changed);
    ~ShellExtension();
    ShellExtension(const ShellExtension&) = delete;
    ShellExtension& operator=(const ShellExtension&) = delete;

    ExtensionStatus status() const { return status_; }
    // Asks the shell to turn the extension on or off, as GNOME's Extensions app does; the
    // status follows what the shell then reports (unchanged when it refused).
    void setEnabled(bool on);

  private:
    void ask();
    void update(ExtensionStatus status);

    GObjectPtr<GDBusConnection> bus_;
    std::string uuid_;
    Changed changed_;
    ExtensionStatus status_;
    guint watch_ = 0;
    guint subscription_ = 0;
    OwnedTasks tasks_; // the shell's answers, dropped once this object is gone
};

} // namespace tavu
