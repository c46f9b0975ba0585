#include "extension_hint.h"

#include "bus_call.h"
#include "desktop_notification.h"
#include "file_io.h"
#include "gobject_ptr.h"
#include "widget_placements.h"

#include <filesystem>

#include <gio/gdesktopappinfo.h>

namespace tavu {
namespace {

constexpr const char* kExtensionsApp = "org.gnome.Extensions.desktop";

// Where GNOME's Extensions app is installed: an action of the application that opens it.
bool offerExtensionsApp(GApplication* application) {
    const GObjectPtr<GDesktopAppInfo> extensions(g_desktop_app_info_new(kExtensionsApp));
    if (!extensions)
        return false;
    static const GActionEntry entries[] = {
        {"open-extensions",
         +[](GSimpleAction*, GVariant*, gpointer) {
             const GObjectPtr<GDesktopAppInfo> app(g_desktop_app_info_new(kExtensionsApp));
             if (!app || !g_app_info_launch(G_APP_INFO(app.get()), nullptr, nullptr, nullptr))
                 g_warning("cannot open GNOME's Extensions app");
         },
         nullptr,
         nullptr,
         nullptr,
         {}},
    };
    if (!g_action_map_lookup_action(G_ACTION_MAP(application), "open-extensions"))
        g_action_map_add_action_entries(G_ACTION_MAP(application), entries, G_N_ELEMENTS(entries),
                                        nullptr);
    return true;
}

void tell(GApplication* application, const std::filesystem::path& shown) {
    // Remembered first: a program ended right after the hint does not tell it again.
    if (!makeDirectories(shown.parent_path(), 0700) ||
        !writeFileAtomically(shown, "", {.mode = 0600}))
        g_warning("cannot remember that the extension's hint was shown");
    const GObjectPtr<GNotification> hint = newDesktopNotification("让小组件留在桌面上");
    g_notification_set_body(hint.get(), "在“扩展”应用中打开“朗序小组件”：小组件会留在其他窗口之下，"
                                        "出现在每个工作区，不进入窗口切换，并记住您放置的位置。");
    if (offerExtensionsApp(application))
        g_notification_add_button(hint.get(), "打开“扩展”", "app.open-extensions");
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
            tasks_.guard(BusReply([application, shown](GVariant* reply, const GError*) {
                if (!reply) // no GNOME Shell
                    return;
                const VariantPtr info(g_variant_get_child_value(reply, 0));
                if (g_variant_n_children(info.get()) == 0) // not installed
                    return;
                constexpr double kEnabled = 1;
                double state = 0;
                if (g_variant_lookup(info.get(), "state", "d", &state) && state == kEnabled)
                    return;
                tell(application, shown);
            })));
}

} // namespace tavu
