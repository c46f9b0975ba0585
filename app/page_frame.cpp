#include "page_frame.h"

#include <algorithm>

namespace tavu {
namespace {

constexpr std::int64_t kDeathWindowUs = std::int64_t{60} * G_USEC_PER_SEC;

GtkWidget* newCrashPage() {
    GtkWidget* page = adw_status_page_new();
    adw_status_page_set_icon_name(ADW_STATUS_PAGE(page), "dialog-warning-symbolic");
    adw_status_page_set_title(ADW_STATUS_PAGE(page), "页面多次意外退出");
    adw_status_page_set_description(ADW_STATUS_PAGE(page),
                                    "工作台的页面在一分钟内意外退出了多次，可能是内存不足。"
                                    "关闭其他应用后可重新载入。");
    GtkWidget* again = gtk_button_new_with_label("重新载入");
    gtk_widget_set_halign(again, GTK_ALIGN_CENTER);
    gtk_widget_add_css_class(again, "pill");
    gtk_widget_add_css_class(again, "suggested-action");
    gtk_actionable_set_action_name(GTK_ACTIONABLE(again), "win.reload");
    adw_status_page_set_child(ADW_STATUS_PAGE(page), again);
    return page;
}

} // namespace

// The notices lie over the page only: the app's own page, when it shows, replaces them too.
GtkWidget* PageFrame::build(GtkWidget* web) {
    notices_ = ADW_TOAST_OVERLAY(adw_toast_overlay_new());
    adw_toast_overlay_set_child(notices_, web);
    pages_ = GTK_STACK(gtk_stack_new());
    gtk_stack_add_named(pages_, GTK_WIDGET(notices_), "page");
    // The app's own page is made when it is first needed: a stack measures every child, and its
    // large icon would cost the window a drawing library for a page rarely seen.
    gtk_stack_set_visible_child_name(pages_, "page");
    gtk_widget_set_vexpand(GTK_WIDGET(pages_), TRUE);
    return GTK_WIDGET(pages_);
}

bool PageFrame::engineDied() {
    const std::int64_t now = g_get_monotonic_time();
    std::erase_if(deaths_, [now](std::int64_t time) { return now - time > kDeathWindowUs; });
    deaths_.push_back(now);
    if (deaths_.size() < kDeathsShown)
        return true;
    if (!gtk_stack_get_child_by_name(pages_, "crashed"))
        gtk_stack_add_named(pages_, newCrashPage(), "crashed");
    gtk_stack_set_visible_child_name(pages_, "crashed");
    return false;
}

void PageFrame::showPage() {
    deaths_.clear();
    if (pages_)
        gtk_stack_set_visible_child_name(pages_, "page");
}

bool PageFrame::showingCrashPage() const {
    return pages_ && g_strcmp0(gtk_stack_get_visible_child_name(pages_), "crashed") == 0;
}

void PageFrame::toast(AdwToast* toast) {
    if (notices_)
        adw_toast_overlay_add_toast(notices_, toast);
    else
        g_object_unref(g_object_ref_sink(toast));
}

} // namespace tavu
