/*
 * Follows one GNOME Shell extension over D-Bus and turns the shell's answers into an
 * ExtensionStatus. Three sources feed update(): the reply to ask(), the shell's
 * ExtensionStateChanged signal, and the shell's name leaving the bus. The name's appearance starts
 * ask(), and the reply to setEnabled() does too, so the status comes from what the shell reports
 * and not from what was requested. With a null bus nothing is watched and the status stays
 * NotNeeded.
 */
#include "shell_extension.h"

#include "bus_call.h"

namespace tavu {
namespace {

constexpr const char* kShell = "org.gnome.Shell";
constexpr const char* kPath = "/org/gnome/Shell";
constexpr const char* kInterface = "org.gnome.Shell.Extensions";

} // namespace

ExtensionStatus extensionStatus(std::optional<double> state) {
    // The shell's numbers for an extension's state (the same from GNOME 3 to 48).
    constexpr double kOn = 1, kError = 3, kOutOfDate = 4, kUninstalled = 99;
    if (!state || *state == kUninstalled)
        return ExtensionStatus::NotInstalled;
    if (*state == kOn)
        return ExtensionStatus::On;
    if (*state == kError)
        return ExtensionStatus::Failed;
    if (*state == kOutOfDate)
        return ExtensionStatus::OutOfDate;
    // Other numbers count as Off: 2, for example, matches none of the tests above and ends here.
    return ExtensionStatus::Off;
}

ExtensionStatus extensionStatus(GVariant* info) {
    // The state is looked up as a double ("d"). A "state" of another type makes the lookup fail,
    // and like a null or empty record it then counts as not installed.
    double state = 0;
    if (!info || !g_variant_is_of_type(info, G_VARIANT_TYPE_VARDICT) ||
        !g_variant_lookup(info, "state", "d", &state))
        return extensionStatus(std::nullopt);
    return extensionStatus(state);
}

ShellExtension::ShellExtension(GDBusConnection* bus, std::string uuid, Changed changed)
    : bus_(bus ? GObjectPtr<GDBusConnection>(G_DBUS_CONNECTION(g_object_ref(bus)))
               : GObjectPtr<GDBusConnection>()),
      uuid_(std::move(uuid)), changed_(std::move(changed)),
      status_(bus ? ExtensionStatus::Asking : ExtensionStatus::NotNeeded) {
    if (!bus)
        return;
    // GLib calls one of the two handlers after this even if the name never changes hands, so the
    // first question needs no call to ask() here.
    watch_ = g_bus_watch_name_on_connection(
        bus, kShell, G_BUS_NAME_WATCHER_FLAGS_NONE,
        +[](GDBusConnection*, const char*, const char*, gpointer self) {
            static_cast<ShellExtension*>(self)->ask();
        },
        +[](GDBusConnection*, const char*, gpointer self) {
            static_cast<ShellExtension*>(self)->update(ExtensionStatus::NotNeeded);
        },
        this, nullptr);
    // The uuid is matched against the signal's first argument, so changes of other extensions do
    // not arrive.
    subscription_ = g_dbus_connection_signal_subscribe(
        bus, kShell, kInterface, "ExtensionStateChanged", kPath, uuid_.c_str(),
        G_DBUS_SIGNAL_FLAGS_NONE,
        +[](GDBusConnection*, const char*, const char*, const char*, const char*,
            GVariant* parameters, gpointer self) {
            if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sa{sv})")))
                return;
            const VariantPtr info(g_variant_get_child_value(parameters, 1));
            static_cast<ShellExtension*>(self)->update(extensionStatus(info.get()));
        },
        this, nullptr);
}

ShellExtension::~ShellExtension() {
    // Both registrations carry a bare pointer to this object and must end before it does.
    if (subscription_)
        g_dbus_connection_signal_unsubscribe(bus_.get(), subscription_);
    if (watch_)
        g_bus_unwatch_name(watch_);
}

void ShellExtension::ask() {
    callBus(bus_.get(), kShell, kPath, kInterface, "GetExtensionInfo",
            g_variant_new("(s)", uuid_.c_str()),
            tasks_.guard(BusReply([this](GVariant* reply, const GError*) {
                // A null reply is treated like one of the wrong shape, and the type is checked
                // before a child is taken.
                if (!reply || !g_variant_is_of_type(reply, G_VARIANT_TYPE("(a{sv})"))) {
                    update(ExtensionStatus::NotNeeded); // not the shell's extensions interface
                    return;
                }
                const VariantPtr info(g_variant_get_child_value(reply, 0));
                update(extensionStatus(info.get()));
            })));
}

void ShellExtension::setEnabled(bool on) {
    if (!bus_)
        return;
    callBus(bus_.get(), kShell, kPath, kInterface, on ? "EnableExtension" : "DisableExtension",
            g_variant_new("(s)", uuid_.c_str()),
            // Refused or not, what the shell holds now is told again.
            tasks_.guard(BusReply([this](GVariant*, const GError*) { ask(); })));
}

void ShellExtension::update(ExtensionStatus status) {
    // Stored before the call, so that a listener reading status() sees the new value.
    status_ = status;
    if (changed_)
        changed_(status);
}

} // namespace tavu
