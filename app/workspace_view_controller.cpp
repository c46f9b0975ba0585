#include "workspace_view_controller.h"

#include "external_links.h"
#include "navigation_policy.h"

#include <filesystem>

namespace tavu {
namespace {

constexpr char kScheme[] = "tavu";
constexpr char kStartPage[] = "tavu://localhost/index.html";
constexpr char kBackScript[] = "window.TavuNavigation && window.TavuNavigation.back()";
constexpr double kBackDistance = 45;
constexpr double kEdgeWidth = 24; // how close to the left edge a back swipe must begin

std::filesystem::path userDirectory(const char* base) {
    return std::filesystem::path(base) / "tavu";
}

} // namespace

WorkspaceViewController::WorkspaceViewController(Configuration configuration)
    : configuration_(std::move(configuration)),
      view_(retain(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0))),
      localContent_(std::make_shared<LocalContentHandler>(configuration_.contentRoot)) {}

WorkspaceViewController::~WorkspaceViewController() {
    if (webView_)
        g_signal_handlers_disconnect_by_data(webView_.get(), this);
    if (context_)
        g_signal_handlers_disconnect_by_data(context_.get(), this);
}

void WorkspaceViewController::viewDidLoad() {
    applyBundledServer();

    // The web view configuration: its own context with the scheme handler, settings, scripts.
    context_.reset(webkit_web_context_new());
    webkit_web_context_register_uri_scheme(
        context_.get(), kScheme,
        [](WebKitURISchemeRequest* request, gpointer handler) {
            (*static_cast<std::shared_ptr<LocalContentHandler>*>(handler))->start(request);
        },
        new std::shared_ptr<LocalContentHandler>(localContent_),
        [](gpointer data) { delete static_cast<std::shared_ptr<LocalContentHandler>*>(data); });
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_.get());
    webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
    if (configuration_.automation)
        webkit_web_context_set_automation_allowed(context_.get(), TRUE);

    const GObjectPtr<WebKitSettings> settings(webkit_settings_new());
    webkit_settings_set_media_playback_allows_inline(settings.get(), TRUE);
    webkit_settings_set_media_playback_requires_user_gesture(settings.get(), FALSE);
    webkit_settings_set_enable_media_stream(settings.get(), TRUE);

    userContent_.reset(webkit_user_content_manager_new());
    installBridge(userContent_.get());

    if (configuration_.automation) {
        // WebDriver drives this very view: it answers the automation session's request for a
        // browsing context, on the session set aside for automation.
        session_ = retain(webkit_web_context_get_network_session_for_automation(context_.get()));
        g_signal_connect(
            context_.get(), "automation-started",
            G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* automation, gpointer self) {
                g_signal_connect(automation, "create-web-view",
                                 G_CALLBACK(+[](WebKitAutomationSession*, gpointer self) {
                                     return GTK_WIDGET(
                                         static_cast<WorkspaceViewController*>(self)->webView());
                                 }),
                                 self);
            }),
            this);
    } else {
        const auto data = userDirectory(g_get_user_data_dir()) / "web";
        const auto cache = userDirectory(g_get_user_cache_dir()) / "web";
        session_.reset(webkit_network_session_new(data.c_str(), cache.c_str()));
    }

    webView_ = retain(WEBKIT_WEB_VIEW(g_object_new(
        WEBKIT_TYPE_WEB_VIEW, "web-context", context_.get(), "network-session", session_.get(),
        "user-content-manager", userContent_.get(), "settings", settings.get(),
        "is-controlled-by-automation", configuration_.automation ? TRUE : FALSE, nullptr)));
    g_signal_connect(webView_.get(), "decide-policy",
                     G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision,
                                    WebKitPolicyDecisionType type, gpointer self) {
                         return static_cast<WorkspaceViewController*>(self)->decidePolicy(decision,
                                                                                          type);
                     }),
                     this);
    g_signal_connect(webView_.get(), "load-changed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                         static_cast<WorkspaceViewController*>(self)->loadChanged(event);
                     }),
                     this);
    g_signal_connect(
        webView_.get(), "load-failed",
        G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, char*, GError* error, gpointer self) {
            return static_cast<WorkspaceViewController*>(self)->loadFailed(error);
        }),
        this);

    if (configuration_.automation) // ending the WebDriver session closes the window
        g_signal_connect(webView_.get(), "close", G_CALLBACK(+[](WebKitWebView*, gpointer self) {
                             if (GtkWindow* window =
                                     static_cast<WorkspaceViewController*>(self)->window())
                                 gtk_window_destroy(window);
                         }),
                         this);

    GtkWidget* web = GTK_WIDGET(webView_.get());
    gtk_widget_set_hexpand(web, TRUE);
    gtk_widget_set_vexpand(web, TRUE);
    gtk_box_append(GTK_BOX(view_.get()), web);

    // Requests of the scheme are answered synchronously from local files, so they cannot
    // stall and need no timeout of their own.
    webkit_web_view_load_uri(webView_.get(), kStartPage);
    addEdgeSwipe();
}

gboolean WorkspaceViewController::decidePolicy(WebKitPolicyDecision* decision,
                                               WebKitPolicyDecisionType type) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
        return FALSE; // the engine's default
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = action ? webkit_navigation_action_get_request(action) : nullptr;
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    switch (decideNavigation(uri ? std::optional<std::string_view>(uri) : std::nullopt)) {
    case NavigationDecision::Allow:
        installBridge(webkit_web_view_get_user_content_manager(webView_.get()));
        webkit_policy_decision_use(decision);
        break;
    case NavigationDecision::Cancel:
        webkit_policy_decision_ignore(decision);
        break;
    case NavigationDecision::CancelAndOpenExternally:
        webkit_policy_decision_ignore(decision);
        openExternally(uri);
        break;
    }
    return TRUE;
}

void WorkspaceViewController::loadChanged(WebKitLoadEvent event) {
    if (event == WEBKIT_LOAD_STARTED)
        loadFailed_ = false;
    if (event != WEBKIT_LOAD_FINISHED || loadFailed_)
        return;
    webReady_ = true;
    dispatchLaunch();
}

gboolean WorkspaceViewController::loadFailed(const GError* error) {
    // A navigation that the policy cancelled has not failed: nothing was loading yet.
    if (g_error_matches(error, WEBKIT_POLICY_ERROR,
                        WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE))
        return TRUE;
    loadFailed_ = true;
    message(std::string("页面加载失败：") + (error ? error->message : ""));
    return TRUE; // no error page of the engine's own
}

void WorkspaceViewController::addEdgeSwipe() {
    GtkGesture* drag = gtk_gesture_drag_new();
    gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(drag), GTK_PHASE_CAPTURE);
    gtk_widget_add_controller(view_.get(), GTK_EVENT_CONTROLLER(drag));
    g_signal_connect(drag, "drag-begin",
                     G_CALLBACK(+[](GtkGestureDrag*, double x, double, gpointer self) {
                         static_cast<WorkspaceViewController*>(self)->swipeStartX_ = x;
                     }),
                     this);
    g_signal_connect(drag, "cancel", G_CALLBACK(+[](GtkGesture*, GdkEventSequence*, gpointer self) {
                         static_cast<WorkspaceViewController*>(self)->swipeStartX_ = -1;
                     }),
                     this);
    g_signal_connect(
        drag, "drag-end", G_CALLBACK(+[](GtkGestureDrag*, double x, double, gpointer data) {
            auto* self = static_cast<WorkspaceViewController*>(data);
            const bool fromEdge = self->swipeStartX_ >= 0 && self->swipeStartX_ <= kEdgeWidth;
            self->swipeStartX_ = -1;
            if (fromEdge)
                self->edgeBack(x);
        }),
        this);
}

void WorkspaceViewController::edgeBack(double horizontalOffset) {
    if (horizontalOffset > kBackDistance)
        evaluate(kBackScript);
}

void WorkspaceViewController::evaluate(const std::string& script) {
    if (webView_)
        webkit_web_view_evaluate_javascript(webView_.get(), script.c_str(),
                                            static_cast<gssize>(script.size()), nullptr, nullptr,
                                            nullptr, nullptr, nullptr);
}

GtkWindow* WorkspaceViewController::window() const {
    GtkRoot* root = gtk_widget_get_root(view_.get());
    return root && GTK_IS_WINDOW(root) ? GTK_WINDOW(root) : nullptr;
}

void WorkspaceViewController::message(std::string_view text) {
    const std::string body(text);
    auto* dialog = ADW_MESSAGE_DIALOG(adw_message_dialog_new(window(), "朗序", body.c_str()));
    adw_message_dialog_add_response(dialog, "ok", "确定");
    adw_message_dialog_set_default_response(dialog, "ok");
    adw_message_dialog_set_close_response(dialog, "ok");
    gtk_window_present(GTK_WINDOW(dialog));
}

// Filled in by the bridge, server configuration and launch work.
void WorkspaceViewController::applyBundledServer() {}
void WorkspaceViewController::installBridge(WebKitUserContentManager*) {}
void WorkspaceViewController::acceptLaunch(std::string_view) {}
void WorkspaceViewController::dispatchLaunch() {}

} // namespace tavu
