#include "reminder_notifications.h"

#include "desktop_notification.h"
#include "external_links.h"
#include "gobject_ptr.h"
#include "session_reminders.h"
#include "timeline_display.h"

namespace tavu {

using Clock = std::chrono::system_clock;

// Whether the bodies of this program's notifications are read as markup. GLib sends them, by
// the route it chooses at the first one, through the desktop portal in a sandbox or through GNOME
// Shell's own interface (org.gtk.Notifications) when that has an owner, both of which take plain
// text, and otherwise through org.freedesktop.Notifications, whose bodies may hold markup (a
// service that shows none strips the tags and reads the entities). Asked as GLib asks, once.
bool bodiesAreMarkup(GApplication* application) {
    if (g_file_test("/.flatpak-info", G_FILE_TEST_EXISTS) ||
        g_strcmp0(g_getenv("GTK_USE_PORTAL"), "1") == 0)
        return false;
    GDBusConnection* bus = g_application_get_dbus_connection(application);
    if (!bus)
        return true;
    const VariantPtr owned(g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", g_variant_new("(s)", "org.gtk.Notifications"), G_VARIANT_TYPE("(b)"),
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr));
    gboolean gtk = FALSE;
    if (owned)
        g_variant_get(owned.get(), "(b)", &gtk);
    return !gtk;
}

ReminderNotifications::ReminderNotifications(GApplication* application, std::function<Due()> due)
    : application_(application), due_(std::move(due)),
      announced_(loadAnnounced(remindersFile(), Clock::now())) {
    // A reminder's default action and its button: a launch URL of the app.
    static const GActionEntry entries[] = {
        {"open-url",
         +[](GSimpleAction*, GVariant* url, gpointer) {
             const std::string text = g_variant_get_string(url, nullptr);
             if (text.starts_with("tavu://"))
                 openAppUrl(text);
         },
         "s",
         nullptr,
         nullptr,
         {}},
    };
    if (!g_action_map_lookup_action(G_ACTION_MAP(application_), "open-url"))
        g_action_map_add_action_entries(G_ACTION_MAP(application_), entries, G_N_ELEMENTS(entries),
                                        nullptr);
}

void ReminderNotifications::update() {
    next_.cancel();
    const auto now = Clock::now();
    const Due due = due_();
    if (!due.entry)
        return;
    std::erase_if(announced_, [&](const std::string& key) { return !stillRemembered(key, now); });
    const ReminderPlan plan = planReminders(*due.entry, now, due.lead, due.redacted, announced_);
    for (const auto& reminder : plan.due) {
        if (!bodiesAreMarkup_)
            bodiesAreMarkup_ = bodiesAreMarkup(application_);
        const GObjectPtr<GNotification> notification =
            newDesktopNotification(reminder.title.c_str());
        const GCharPtr body(*bodiesAreMarkup_ ? g_markup_escape_text(reminder.body.c_str(), -1)
                                              : g_strdup(reminder.body.c_str()));
        g_notification_set_body(notification.get(), body.get());
        g_notification_set_default_action_and_target(notification.get(), "app.open-url", "s",
                                                     "tavu://schedule");
        if (reminder.recordUrl)
            g_notification_add_button_with_target(notification.get(), "打开咨询记录",
                                                  "app.open-url", "s", reminder.recordUrl->c_str());
        g_application_send_notification(application_, reminder.key.c_str(), notification.get());
        announced_.insert(reminder.key);
    }
    if (!plan.due.empty() && !storeAnnounced(remindersFile(), announced_))
        g_warning("cannot write the announced reminders to %s", remindersFile().c_str());
    if (plan.next)
        next_.start(wakeDelay(*plan.next, now), [this] { update(); });
}

} // namespace tavu
