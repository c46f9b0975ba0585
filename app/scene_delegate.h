#pragma once

#include "signal_connections.h"
#include "workspace_view_controller.h"

#include <memory>
#include <string>
#include <vector>

#include <adwaita.h>

namespace tavu {

// One window of the app: a header bar with the primary menu above a WorkspaceViewController,
// the window's actions and their shortcuts, and its size remembered between runs. The
// controller lives exactly as long as the window: destroying the window (its close, the quit
// action, the end of the session, or this delegate going) frees the controller, which first
// closes its dialogs.
class SceneDelegate {
  public:
    explicit SceneDelegate(WorkspaceViewController::Configuration configuration);
    ~SceneDelegate();
    SceneDelegate(const SceneDelegate&) = delete;
    SceneDelegate& operator=(const SceneDelegate&) = delete;

    // Creates and shows the window, then hands the first start-up URL, if any, to the
    // controller.
    void connect(GtkApplication* application, const std::vector<std::string>& urls);

    // URLs that arrive while the window exists: the first one goes to the controller.
    void open(const std::vector<std::string>& urls);

    // Closes the window as its close button does: the page may keep it open for the user's
    // unsaved input.
    void close();

    GtkWindow* window() const { return window_; }
    // Whether the header bar is shown (not in full screen, unless the pointer asks for it).
    bool headerShown() const { return header_ && gtk_revealer_get_reveal_child(header_); }
    WorkspaceViewController* rootViewController() const { return controller_.get(); }

  private:
    void addActions(GtkApplication* application);
    void addHelpOverlay();
    void showAbout();
    void toggleFullscreen();
    void hideHeaderInFullscreen();
    void restoreWindowState();
    void followWindowState();

    WorkspaceViewController::Configuration configuration_;
    GtkWindow* window_ = nullptr;          // owned by GTK while shown; null once destroyed
    GtkRevealer* header_ = nullptr;        // the header bar's, in the window
    GtkMenuButton* menuButton_ = nullptr;  // the primary menu's, in the header bar
    GtkWidget* leaveFullscreen_ = nullptr; // in the header bar while the window is full screen
    // The window's size and maximised state as the user last left them while it was shown;
    // stored when the window goes, however it goes.
    WindowState state_;
    std::unique_ptr<WorkspaceViewController> controller_;
    SignalConnections connections_;
};

} // namespace tavu
