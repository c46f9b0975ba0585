#pragma once

#include "dialogs.h"
#include "export_writer.h"
#include "local_content_handler.h"
#include "main_loop.h"
#include "message_queue.h"
#include "preferences.h"
#include "signal_connections.h"
#include "web_view_builder.h"
#include "window_state.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <adwaita.h>
#include <webkit/webkit.h>

namespace tavu {

// The app's one screen: a web view filling the window that shows the web application of the
// package over the "tavu" scheme and hosts it: the navigation policy, the load state, the
// bridge's messages and the launch actions. Its dialogs are its own: they close before it goes.
class WorkspaceViewController {
  public:
    struct Configuration {
        LocalContentHandler::RootProvider contentRoot = LocalContentHandler::defaultContentRoot;
        bool automation = false;          // the web view may be driven by WebDriver
        bool hardwareAcceleration = true; // false: the engine draws without GL
        // The app's preferences; by default the user's key file.
        std::shared_ptr<Preferences> preferences;
        // Where the web process extension lies; by default <package lib>/webext.
        std::function<std::optional<std::filesystem::path>()> extensionDirectory =
            defaultExtensionDirectory;
        // The administrator's server configuration, read before the one in the content root
        // (same format and rules), so a studio's address ships without rebuilding the package.
        std::filesystem::path systemServerConfig = TAVU_SYSCONFDIR "/tavu/server-config.json";
    };
    static std::optional<std::filesystem::path> defaultExtensionDirectory();

    WorkspaceViewController() : WorkspaceViewController(Configuration()) {}
    explicit WorkspaceViewController(Configuration configuration);
    ~WorkspaceViewController();
    WorkspaceViewController(const WorkspaceViewController&) = delete;
    WorkspaceViewController& operator=(const WorkspaceViewController&) = delete;

    // The root view to place in a window; viewDidLoad() builds its content.
    GtkWidget* view() const { return view_.get(); }
    void viewDidLoad();

    WebKitWebView* webView() const { return web_.webView.get(); }
    WebKitWebContext* webContext() const { return web_.context.get(); }
    const LocalContentHandler& localContent() const { return *localContent_; }
    const std::string& launchAction() const { return launchAction_; }
    bool webReady() const { return webReady_; }

    // A URL with which the desktop opened the app.
    void acceptLaunch(std::string_view url);

    // Called each time the view appears on screen.
    void viewDidAppear();

    Preferences& preferences() const { return *preferences_; }

    // The menu's and the shortcuts' operations.
    void reload();                // loads the start page again
    void goBack();                // asks the page to go back, as the edge swipe does
    void zoom(ZoomChange change); // zooms the page and remembers the level
    // The microphone permission dialog (not while another dialog is shown).
    void showMicrophoneSettings();

    // The server-settings dialog (not while another dialog of the controller is shown).
    void showServerSettings();
    // Stores an already normalised server address.
    void updateServer(const std::string& address);
    void refuseServer();
    // True while a dialog of the controller is on screen.
    bool presenting() const { return !dialogs_.empty(); }

    // End of a touch drag that began at the left edge: more than 45 pixels to the right asks
    // the page to go back.
    void edgeBack(double horizontalOffset);

    // The app's one-button alert (one at a time; see MessageQueue).
    void message(std::string_view text);

  private:
    void applyBundledServer();
    void installBridge(WebKitUserContentManager* userContent);
    void connectWebView();
    void dispatchLaunch();
    void receiveMessage(WebKitUserMessage* message);
    void saveServer(const std::string& entered);
    void exported(const ExportWriter::Outcome& outcome);
    gboolean scriptDialog(WebKitScriptDialog* dialog);
    gboolean permissionRequest(WebKitPermissionRequest* request);
    void showAlert(const std::string& text);
    void evaluate(const std::string& script);
    GtkWindow* window() const;

    gboolean decidePolicy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);
    void loadChanged(WebKitLoadEvent event);
    gboolean loadFailed(WebKitLoadEvent event, const GError* error);
    void addEdgeSwipe();
    void addPointerShortcuts();
    void downloadStarted(WebKitDownload* download);
    void offerExport(const std::filesystem::path& file);

    Configuration configuration_;
    std::shared_ptr<Preferences> preferences_;
    GObjectPtr<GtkWidget> view_;
    WebViewParts web_;
    std::shared_ptr<LocalContentHandler> localContent_;
    std::string launchAction_;
    bool webReady_ = false;
    bool loadFailed_ = false; // the engine reports FINISHED after a failed load too
    double swipeStartX_ = -1;
    MessageQueue messages_;
    // Closed before the web view goes, so that every page dialog is answered.
    OwnedDialogs dialogs_;
    OwnedTasks tasks_;
    // Writes the page's exports off the main thread; waits for the one being written.
    ExportWriter exports_{[this](const ExportWriter::Outcome& outcome) { exported(outcome); }};
    SignalConnections connections_; // disconnected first
};

} // namespace tavu
