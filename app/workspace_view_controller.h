#pragma once

#include "alert_queue.h"
#include "dialogs.h"
#include "export_offers.h"
#include "local_content_handler.h"
#include "main_loop.h"
#include "page_bridge.h"
#include "page_drafts.h"
#include "page_frame.h"
#include "page_gestures.h"
#include "preferences.h"
#include "server_settings.h"
#include "signal_connections.h"
#include "store_writer.h"
#include "web_view_builder.h"
#include "window_state.h"
#include "workspace_services.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <adwaita.h>
#include <webkit/webkit.h>

namespace tavu {

// The app's one screen: a web view filling the window that shows the web application of the
// package over the "tavu" scheme and hosts it. It builds the view and wires the engine's
// signals, keeps the navigation policy and the load state, the launch actions, the alerts and
// the page's own dialogs and permission requests. Its rooms do the rest: the bridge
// (PageBridge), the server address (ServerSettings), the files the page hands out
// (ExportOffers) and the gestures on the page. Its dialogs are its own: they close before it
// goes.
class WorkspaceViewController {
  public:
    // The page the view shows: the web application of the package.
    static constexpr char kStartPage[] = "tavu://localhost/index.html";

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
    // Says the teardown order: see the definition.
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
    // How many of the page's exports have had their outcome, for tests.
    std::size_t exportsHandled() const { return exports_ ? exports_->handled() : 0; }

    // A URL with which the desktop opened the app.
    void acceptLaunch(std::string_view url);

    // Called each time the view appears on screen.
    void viewDidAppear();

    Preferences& preferences() const { return *preferences_; }

    // Closing the window, as its close button and the quit action do: the page is asked first
    // (its unsaved input: the user may stay), and the window goes once it agrees.
    void tryClose();

    // The menu's and the shortcuts' operations.
    void reload();                // loads the start page again
    void goBack();                // asks the page to go back, as the edge swipe does
    void zoom(ZoomChange change); // zooms the page and remembers the level
    // The preferences window (not while another dialog is shown).
    void showPreferences();

    // The server-settings dialog (not while another dialog of the controller is shown).
    void showServerSettings();
    // Stores an already normalised server address.
    void updateServer(const std::string& address) { server_.update(address); }
    void refuseServer() { server_.refuse(); }
    // True while a dialog of the controller is on screen.
    bool presenting() const { return !dialogs_.empty(); }

    // End of a touch drag that began at the left edge: more than 45 pixels to the right asks
    // the page to go back.
    void edgeBack(double horizontalOffset) { edgeSwipeEnded(gestures_, horizontalOffset); }

    // The app's one-button alert (one at a time; see AlertQueue).
    void message(std::string_view text);
    // A short notice over the page that goes by itself.
    void notify(const char* text);

    // True while the app's own page stands in for a page whose engine keeps dying.
    bool showingCrashPage() const { return frame_.showingCrashPage(); }

  private:
    WorkspaceServices services();
    void connectWebView();
    void dispatchLaunch();
    void receiveMessage(PageBridge::Message& message);
    gboolean scriptDialog(WebKitScriptDialog* dialog);
    gboolean permissionRequest(WebKitPermissionRequest* request);
    void showAlert(const std::string& text);
    GtkWindow* window() const;

    gboolean decidePolicy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);
    void loadChanged(WebKitLoadEvent event);
    gboolean loadFailed(WebKitLoadEvent event, const GError* error);
    void webProcessTerminated(WebKitWebProcessTerminationReason reason);
    void waitForClose(std::function<void()> closeWindow);
    void stored(WidgetData::Publication outcome);

    Configuration configuration_;
    std::shared_ptr<Preferences> preferences_;
    GObjectPtr<GtkWidget> view_;
    WebViewParts web_;
    std::shared_ptr<LocalContentHandler> localContent_;
    std::string launchAction_;
    bool webReady_ = false;
    bool loadFailed_ = false;         // the engine reports FINISHED after a failed load too
    bool reloadedAfterDeath_ = false; // the load under way follows the engine's death
    PageFrame frame_;
    Timeout closeWait_; // a page that never answers does not keep the window
    Timeout settled_;   // a while after the last load: what it freed goes back to the system
    PageDrafts drafts_;
    // The user has asked to close: the page's alerts and confirms are answered for the user, so
    // that a page opening them without end cannot hold the window. Until the page keeps it.
    bool closing_ = false;
    bool storeFailureTold_ = false;
    AlertQueue alerts_;
    OwnedDialogs dialogs_;
    OwnedTasks tasks_;
    // Before the rooms that write through it: it goes after them, writing what still waits.
    StoreWriter store_{[this](WidgetData::Publication outcome) { stored(outcome); }};
    PageBridge bridge_{*preferences_, store_};
    ServerSettings server_{*preferences_, bridge_, store_, services()};
    PageGestures gestures_{.back = [this] { goBack(); },
                           .zoom = [this](ZoomChange change) { zoom(change); }};
    std::optional<ExportOffers> exports_; // from viewDidLoad on
    PageMessages pageMessages_{[this](PageBridge::Message& message) { receiveMessage(message); }};
    SignalConnections connections_;
};

} // namespace tavu
