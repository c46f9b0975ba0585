#pragma once

#include "bridge.h"
#include "gobject_ptr.h"
#include "page_drafts_store.h"

#include <filesystem>

#include <gtk/gtk.h>
#include <webkit/webkit.h>

namespace tavu {

// The page's unsaved input (what is typed in its guarded forms): kept on disk as the page hands
// it, given back to the page each time it has loaded (after the app, the machine or the page's
// engine ended with it unsaved), and, while there is any, the desktop session is asked to wait
// at logout. Saved or discarded in the page, or left at the user's word, it is gone.
class PageDrafts {
  public:
    // The desktop session is asked to wait with this reason while input is unsaved.
    static constexpr char kLogoutReason[] = "有未保存的内容";

    explicit PageDrafts(std::filesystem::path file = DraftStore::defaultFile())
        : store_(std::move(file)) {}
    ~PageDrafts() { allowLogout(); }
    PageDrafts(const PageDrafts&) = delete;
    PageDrafts& operator=(const PageDrafts&) = delete;

    // The page's message: a form's input, or none once saved or discarded. `window` is the
    // page's, on whose behalf the session is asked.
    void take(bridge::Draft draft, GtkWindow* window);
    // The user chose to leave the page with its input unsaved.
    void discard();
    // The page has loaded: what is kept goes back into its forms; with `announce`, the page
    // says so (else the app has said it).
    void pageLoaded(WebKitWebView* view, GtkWindow* window, bool announce);
    bool empty() const { return store_.empty(); }

  private:
    void askSessionToWait(GtkWindow* window);
    void allowLogout();

    DraftStore store_;
    GObjectPtr<GtkApplication> application_; // the window's, while the session is asked to wait
    guint inhibit_ = 0;
};

} // namespace tavu
