#pragma once

#include <cstdint>
#include <vector>

#include <adwaita.h>

namespace tavu {

// Where the page sits in the window: the web view, or the app's own page when the engine keeps
// dying (its 重新载入 runs the window's "win.reload"), and the short notices (toasts) over the
// page, which the app's own page replaces.
class PageFrame {
  public:
    // The engine is given up on after this many deaths within a minute.
    static constexpr std::size_t kDeathsShown = 3;

    // Builds the frame around `web`; returns the widget to place in the window.
    GtkWidget* build(GtkWidget* web);

    // The engine died: true when the page is to be loaded again, false when the app's own page
    // now shows instead (it died too often), in place of the page and its notices.
    bool engineDied();
    // The user asks for the page again: it comes back, and earlier deaths no longer count.
    void showPage();
    bool showingCrashPage() const;

    // Shows `toast` (taken) over the page; before build(), it is dropped.
    void toast(AdwToast* toast);

  private:
    GtkStack* pages_ = nullptr;
    AdwToastOverlay* notices_ = nullptr;
    std::vector<std::int64_t> deaths_; // monotonic µs
};

} // namespace tavu
