#include "extension_hint.h"

#include "bus_call.h"
#include "desktop_notification.h"
#include "file_io.h"
#include "gobject_ptr.h"
#include "widget_placements.h"

#include <filesystem>

namespace tavu {
namespace {

// The hint's button: the shell's own extensions interface turns the extension on, as GNOME's
// Extensions app does (the shell then starts the widgets and keeps them on its desktop). The
// action is the application's, so the button works from any notification server.
void offerToTurnOn(GApplication* application, GDBusConnection* bus) {
    if (g_action_map_lookup_action(G_ACTION_MAP(application), "enable-extension"))
        return;
    const GObjectPtr<GSimpleAction> action(g_simple_action_new("enable-extension", nullptr));
    g_signal_connect_data(
        action.get(), "activate", G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer bus) {
            callBus(G_DBUS_CONNECTION(bus), "org.gnome.Shell", "/org/gnome/Shell",
                    "org.gnome.Shell.Extensions", "EnableExtension",
                    g_variant_new("(s)", ExtensionHint::kExtension),
                    [](GVariant* reply, const GError* error) {
                        gboolean done = FALSE;
                        if (reply)
                            g_variant_get(reply, "(b)", &done);
                        if (!done)
                            g_warning("GNOME Shell did not turn the widgets' extension on: %s",
                                      error ? error->message : "refused");
                    });
        }),
        // The action holds the connection as long as it may be activated.
        g_object_ref(bus), [](gpointer bus, GClosure*) { g_object_unref(bus); }, GConnectFlags(0));
    g_action_map_add_action(G_ACTION_MAP(application), G_ACTION(action.get()));
}

void tell(GApplication* application, GDBusConnection* bus, const std::filesystem::path& shown) {
    // Remembered first: a program ended right after the hint does not tell it again.
    if (!makeDirectories(shown.parent_path(), 0700) ||
        !writeFileAtomically(shown, "", {.mode = 0600}))
        g_warning("cannot remember that the extension's hint was shown");
    const GObjectPtr<GNotification> hint = newDesktopNotification("让小组件留在桌面上");
    g_notification_set_body(hint.get(), "打开“朗序小组件”扩展：小组件会留在其他窗口之下，"
                                        "出现在每个工作区，不进入窗口切换，并记住您放置的位置。");
    offerToTurnOn(application, bus);
    g_notification_add_button(hint.get(), "打开扩展", "app.enable-extension");
    g_application_send_notification(application, "desktop-extension", hint.get());
}

} // namespace

ExtensionHint::ExtensionHint(GApplication* application, GDBusConnection* bus) {
    const auto shown = placementsFile().parent_path() / "extension-hint-shown";
    std::error_code error;
    if (std::filesystem::exists(shown, error))
        return;
    callBus(bus, "org.gnome.Shell", "/org/gnome/Shell", "org.gnome.Shell.Extensions",
            "GetExtensionInfo", g_variant_new("(s)", kExtension),
            tasks_.guard(BusReply([application, bus, shown](GVariant* reply, const GError*) {
                if (!reply) // no GNOME Shell
                    return;
                const VariantPtr info(g_variant_get_child_value(reply, 0));
                const ExtensionStatus status = extensionStatus(info.get());
                if (status != ExtensionStatus::NotInstalled && status != ExtensionStatus::On)
                    tell(application, bus, shown);
            })));
}

} // namespace tavu
