#pragma once

#include "gobject_ptr.h"
#include "local_content_handler.h"
#include "preferences.h"

#include <memory>
#include <string>
#include <string_view>

#include <adwaita.h>
#include <webkit/webkit.h>

namespace tavu {

// The app's one screen: a web view filling the window that shows the web application of the
// package over the "tavu" scheme and hosts it (policy, bridge, launches, dialogs).
class WorkspaceViewController {
  public:
    struct Configuration {
        LocalContentHandler::RootProvider contentRoot = LocalContentHandler::defaultContentRoot;
        bool automation = false; // the web view may be driven by WebDriver
        // The app's preferences; by default the user's key file.
        std::shared_ptr<Preferences> preferences;
        // Where the web process extension lies; by default <package lib>/webext.
        std::function<std::optional<std::filesystem::path>()> extensionDirectory =
            defaultExtensionDirectory;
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

    WebKitWebView* webView() const { return webView_.get(); }
    WebKitWebContext* webContext() const { return context_.get(); }
    const LocalContentHandler& localContent() const { return *localContent_; }
    const std::string& launchAction() const { return launchAction_; }
    bool webReady() const { return webReady_; }

    // A URL with which the desktop opened the app.
    void acceptLaunch(std::string_view url);

    // Called each time the view appears on screen.
    void viewDidAppear();

    // The server-settings dialog (not while another dialog of the controller is shown).
    void showServerSettings();
    // Stores an already normalised server address.
    void updateServer(const std::string& address);
    // True while a dialog presented by the controller is on screen.
    bool presenting() const { return presented_ > 0; }

    // End of a drag that began at the left edge: more than 45 pixels to the right asks the
    // page to go back.
    void edgeBack(double horizontalOffset);

    // The app's one-button alert.
    void message(std::string_view text);

  private:
    void applyBundledServer();
    void installBridge(WebKitUserContentManager* userContent);
    void dispatchLaunch();
    void receiveMessage(WebKitUserMessage* message);
    void saveServer(const std::string& entered);
    void exportFile(std::string name, std::string base64);
    gboolean scriptDialog(WebKitScriptDialog* dialog);
    gboolean permissionRequest(WebKitPermissionRequest* request);
    // Shows a dialog of the controller and counts it as presented until it closes.
    void present(GtkWindow* dialog);
    void evaluate(const std::string& script);
    GtkWindow* window() const;

    gboolean decidePolicy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);
    void loadChanged(WebKitLoadEvent event);
    gboolean loadFailed(const GError* error);
    void addEdgeSwipe();

    Configuration configuration_;
    std::shared_ptr<Preferences> preferences_;
    GObjectPtr<GtkWidget> view_;
    GObjectPtr<WebKitWebContext> context_;
    GObjectPtr<WebKitNetworkSession> session_;
    GObjectPtr<WebKitUserContentManager> userContent_;
    GObjectPtr<WebKitWebView> webView_;
    std::shared_ptr<LocalContentHandler> localContent_;
    std::string launchAction_;
    bool webReady_ = false;
    double swipeStartX_ = -1;
    int presented_ = 0;
    bool loadFailed_ = false; // the engine reports FINISHED after a failed load too
};

} // namespace tavu
