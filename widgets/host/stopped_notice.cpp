/*
 * Shows a notification with a retry button and keeps the process running while it can be answered.
 * The kReport action sends it, takes one application hold and starts the kAnswerable timer. The
 * button, the timer's end and the destructor all meet in release(), where held_ decides whether
 * there is a hold to give back.
 */
#include "stopped_notice.h"

#include "desktop_notification.h"
#include "gobject_ptr.h"

#include <utility>

namespace tavu {
namespace {

constexpr char kNotification[] = "widgets-stopped";
constexpr char kRetryAction[] = "app.retry-widgets"; // kRetry, on the application

} // namespace

StoppedNotice::StoppedNotice(GApplication* application, std::function<void()> retry)
    : application_(application), retry_(std::move(retry)) {
    static const GActionEntry actions[] = {
        {kReport,
         +[](GSimpleAction*, GVariant*, gpointer self) {
             static_cast<StoppedNotice*>(self)->report();
         },
         nullptr,
         nullptr,
         nullptr,
         {}},
        {kRetry,
         +[](GSimpleAction*, GVariant*, gpointer self) {
             static_cast<StoppedNotice*>(self)->retried();
         },
         nullptr,
         nullptr,
         nullptr,
         {}},
    };
    g_action_map_add_action_entries(G_ACTION_MAP(application_), actions, G_N_ELEMENTS(actions),
                                    this);
}

// The actions carry this as their data, so they leave the application before the object is gone.
StoppedNotice::~StoppedNotice() {
    g_action_map_remove_action(G_ACTION_MAP(application_), kReport);
    g_action_map_remove_action(G_ACTION_MAP(application_), kRetry);
    release();
}

void StoppedNotice::report() {
    const GObjectPtr<GNotification> notification = newDesktopNotification(kTitle);
    g_notification_set_body(notification.get(), "一分钟内意外退出了三次，已不再自动启动。");
    g_notification_add_button(notification.get(), "重试", kRetryAction);
    g_application_send_notification(application_, kNotification, notification.get());
    // Holds are counted: a second report while held_ is set takes no further one, so one release
    // balances it.
    if (!std::exchange(held_, true))
        g_application_hold(application_);
    answerable_.start(kAnswerable, [this] { release(); });
}

void StoppedNotice::retried() {
    g_application_withdraw_notification(application_, kNotification);
    // retry_ follows in the same dispatch, before the run loop looks at the hold count again.
    release();
    retry_();
}

void StoppedNotice::release() {
    answerable_.cancel();
    if (std::exchange(held_, false))
        g_application_release(application_);
}

} // namespace tavu
