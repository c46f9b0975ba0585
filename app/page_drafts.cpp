/*
 * Ties the store of unsaved input to the page and to the desktop session. What the page hands over
 * goes into the store, and a page that has loaded gets back what is held. The logout inhibitor
 * follows the store: requested while it holds something, released once it is empty.
 */
#include "page_drafts.h"

#include "page_bridge.h"
#include "page_scripts.h"

#include <nlohmann/json.hpp>

namespace tavu {

void PageDrafts::take(bridge::Draft draft, GtkWindow* window) {
    if (!store_.set(draft.form, std::move(draft.fields)))
        g_warning("the page's unsaved input of %s is not kept (a bad name, or too large)",
                  draft.form.c_str());
    // Needed after a refused set too, since earlier input may still be kept.
    askSessionToWait(window);
}

void PageDrafts::discard() {
    store_.clear();
    allowLogout();
}

void PageDrafts::pageLoaded(WebKitWebView* view, GtkWindow* window, bool announce) {
    if (store_.empty())
        return;
    const std::string forms = nlohmann::json(store_.drafts())
                                  .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    PageBridge::run(view, restoreDraftsScript(forms, announce));
    askSessionToWait(window);
}

void PageDrafts::askSessionToWait(GtkWindow* window) {
    if (store_.empty()) {
        allowLogout();
        return;
    }
    GtkApplication* application = window ? gtk_window_get_application(window) : nullptr;
    // One inhibitor serves any number of changes; after a failed request inhibit_ is still 0, so
    // the next call tries again.
    if (inhibit_ || !application)
        return;
    inhibit_ =
        gtk_application_inhibit(application, window, GTK_APPLICATION_INHIBIT_LOGOUT, kLogoutReason);
    if (inhibit_)
        application_ = retain(application);
}

void PageDrafts::allowLogout() {
    if (inhibit_)
        gtk_application_uninhibit(application_.get(), inhibit_);
    inhibit_ = 0;
    application_.reset();
}

} // namespace tavu
