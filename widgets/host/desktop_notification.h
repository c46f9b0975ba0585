#pragma once

#include "gobject_ptr.h"

#include <gio/gio.h>

namespace tavu {

// The program's name on its notifications (GLib sends it as the notification's application).
inline constexpr char kNotifyingName[] = "朗序小组件";

// A notification of the widgets' program, titled `title`, with the app's icon.
inline GObjectPtr<GNotification> newDesktopNotification(const char* title) {
    GObjectPtr<GNotification> notification(g_notification_new(title));
    const GObjectPtr<GIcon> icon(g_themed_icon_new("app.tavu.TaVu"));
    g_notification_set_icon(notification.get(), icon.get());
    return notification;
}

} // namespace tavu
