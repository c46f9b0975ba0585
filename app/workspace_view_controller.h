#pragma once

#include "gobject_ptr.h"
#include "local_content_handler.h"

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
    };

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

    // End of a drag that began at the left edge: more than 45 pixels to the right asks the
    // page to go back.
    void edgeBack(double horizontalOffset);

    // The app's one-button alert.
    void message(std::string_view text);

  private:
    void applyBundledServer();
    void installBridge(WebKitUserContentManager* userContent);
    void dispatchLaunch();
    void evaluate(const std::string& script);
    GtkWindow* window() const;

    gboolean decidePolicy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);
    void loadChanged(WebKitLoadEvent event);
    gboolean loadFailed(const GError* error);
    void addEdgeSwipe();

    Configuration configuration_;
    GObjectPtr<GtkWidget> view_;
    GObjectPtr<WebKitWebContext> context_;
    GObjectPtr<WebKitNetworkSession> session_;
    GObjectPtr<WebKitUserContentManager> userContent_;
    GObjectPtr<WebKitWebView> webView_;
    std::shared_ptr<LocalContentHandler> localContent_;
    std::string launchAction_;
    bool webReady_ = false;
    double swipeStartX_ = -1;
    bool loadFailed_ = false; // the engine reports FINISHED after a failed load too
};

} // namespace tavu
