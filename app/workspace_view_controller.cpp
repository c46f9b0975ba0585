#include "workspace_view_controller.h"

#include "capture_policy.h"
#include "context_menu.h"
#include "engine_origin.h"
#include "external_links.h"
#include "launch_action.h"
#include "package_paths.h"
#include "page_scripts.h"
#include "preferences_window.h"
#include "record_permission.h"
#include "widget_center.h"
#include "widget_data.h"
#include "workspace_dialogs.h"

namespace tavu {
namespace {

constexpr char kStartPage[] = "tavu://localhost/index.html";
// How often a close that the page has not answered looks at the engine: a page whose engine
// stopped responding does not keep the window open; a slow one is waited for (it may ask).
constexpr std::chrono::seconds kCloseWait{5};
constexpr char kNoBrowser[] = "未找到可打开链接的浏览器";
constexpr char kStoreFailed[] = "无法保存登录状态，桌面小组件暂时无法更新";

// What the user reads about a failed load: our content's own texts, never the engine's.
std::string loadFailureText(const GError* error) {
    if (error && error->domain == localContentErrorQuark())
        return error->message;
    if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED))
        return "加载已取消";
    return "无法打开页面";
}

} // namespace

std::optional<std::filesystem::path> WorkspaceViewController::defaultExtensionDirectory() {
    auto library = packageLibraryDirectory();
    if (!library)
        return std::nullopt;
    return *library / "webext";
}

WorkspaceViewController::WorkspaceViewController(Configuration configuration)
    : configuration_(std::move(configuration)),
      preferences_(configuration_.preferences ? configuration_.preferences
                                              : std::make_shared<SettingsPreferences>()),
      view_(retain(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0))),
      localContent_(std::make_shared<LocalContentHandler>(configuration_.contentRoot)) {}

// The teardown, in this order: no handler of ours runs any more; the export being written is
// waited for (its outcome is dropped, its file removed); every dialog is closed, and so answered,
// while the page and everything they answer to still exist; then the members go, the tasks not
// yet run with them, and the web view last.
WorkspaceViewController::~WorkspaceViewController() {
    connections_.disconnectAll();
    exports_.reset();
    dialogs_.closeAll();
}

WorkspaceServices WorkspaceViewController::services() {
    return {.webView = [this] { return webView(); },
            .window = [this] { return window(); },
            .dialogs = dialogs_,
            .tasks = tasks_,
            .message = [this](std::string_view text) { message(text); },
            .toast = [this](AdwToast* toast) { frame_.toast(toast); },
            .preferences = *preferences_};
}

void WorkspaceViewController::viewDidLoad() {
    server_.applyBundled(configuration_.systemServerConfig, configuration_.contentRoot);
    web_ = buildWebView({.localContent = localContent_,
                         .extensionDirectory = configuration_.extensionDirectory(),
                         .automation = configuration_.automation,
                         .hardwareAcceleration = configuration_.hardwareAcceleration});
    exports_.emplace(*localContent_, services());
    bridge_.install(web_.userContent.get());
    connectWebView();

    GtkWidget* web = GTK_WIDGET(webView());
    gtk_widget_set_hexpand(web, TRUE);
    gtk_widget_set_vexpand(web, TRUE);
    webkit_web_view_set_zoom_level(webView(), storedZoomLevel(*preferences_));

    gtk_box_append(GTK_BOX(view_.get()), frame_.build(web));

    // Requests of the scheme are answered synchronously from local files, so they cannot
    // stall and need no timeout of their own.
    webkit_web_view_load_uri(webView(), kStartPage);
    addPageGestures(view_.get(), gestures_, connections_);
}

void WorkspaceViewController::reload() {
    if (!webView())
        return;
    // The user asks for another try: the engine's earlier deaths no longer count.
    if (showingCrashPage())
        frame_.showPage();
    webkit_web_view_load_uri(webView(), kStartPage);
}

void WorkspaceViewController::tryClose() {
    const auto closeWindow = [this] {
        tasks_.post([this] {
            if (GtkWindow* window = this->window())
                gtk_window_destroy(window);
        });
    };
    if (!webView() || showingCrashPage()) {
        closeWindow();
        return;
    }
    // The engine answers with "close" when the page agrees; a question to the user stops the
    // wait (see scriptDialog).
    waitForClose(closeWindow);
    webkit_web_view_try_close(webView());
}

void WorkspaceViewController::waitForClose(std::function<void()> closeWindow) {
    closeWait_.start(kCloseWait, [this, closeWindow = std::move(closeWindow)] {
        if (webkit_web_view_get_is_web_process_responsive(webView()))
            waitForClose(closeWindow);
        else
            closeWindow();
    });
}

void WorkspaceViewController::notify(const char* text) {
    frame_.toast(adw_toast_new(text));
}

// The engine died (a crash, the out-of-memory killer, its memory limit): the page starts anew,
// and a launch that comes meanwhile waits for it. An engine that keeps dying is not restarted
// in a loop: the app shows a page of its own.
void WorkspaceViewController::webProcessTerminated(WebKitWebProcessTerminationReason reason) {
    g_warning("the web process ended (%s)", reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed"
                                            : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT
                                                ? "over its memory limit"
                                                : "terminated");
    webReady_ = false;
    if (!frame_.engineDied())
        return;
    webkit_web_view_load_uri(webView(), kStartPage);
    notify("页面意外退出，已重新载入");
}

void WorkspaceViewController::goBack() {
    PageBridge::run(webView(), kBackScript);
}

void WorkspaceViewController::zoom(ZoomChange change) {
    if (!webView())
        return;
    const double level = zoomedLevel(webkit_web_view_get_zoom_level(webView()), change);
    webkit_web_view_set_zoom_level(webView(), level);
    storeZoomLevel(*preferences_, level);
}

void WorkspaceViewController::showPreferences() {
    if (presenting())
        return;
    dialogs_.present(GTK_WINDOW(newPreferencesWindow(
        window(), *preferences_,
        {.applyServer = [this](const std::string& entered) { return server_.apply(entered); }})));
}

void WorkspaceViewController::connectWebView() {
    using Self = WorkspaceViewController;
    WebKitWebView* view = webView();
    connections_.connect(
        view, "decide-policy",
        +[](WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
            Self* self) { return self->decidePolicy(decision, type); },
        this);
    connections_.connect(
        view, "load-changed",
        +[](WebKitWebView*, WebKitLoadEvent event, Self* self) { self->loadChanged(event); }, this);
    connections_.connect(
        view, "load-failed",
        +[](WebKitWebView*, WebKitLoadEvent event, char*, GError* error, Self* self) {
            return self->loadFailed(event, error);
        },
        this);
    connections_.connect(
        view, "user-message-received",
        +[](WebKitWebView*, WebKitUserMessage* message, Self* self) -> gboolean {
            if (g_strcmp0(webkit_user_message_get_name(message), PageBridge::kMessageHandler) != 0)
                return FALSE;
            self->pageMessages_.receive(message);
            return TRUE;
        },
        this);
    connections_.connect(
        view, "script-dialog",
        +[](WebKitWebView*, WebKitScriptDialog* dialog, Self* self) {
            return self->scriptDialog(dialog);
        },
        this);
    connections_.connect(
        view, "permission-request",
        +[](WebKitWebView*, WebKitPermissionRequest* request, Self* self) {
            return self->permissionRequest(request);
        },
        this);
    connections_.connect(
        view, "context-menu",
        +[](WebKitWebView*, WebKitContextMenu* menu, WebKitHitTestResult*, Self* self) {
            // Nothing left to offer: no menu at all.
            return limitToEditing(menu, self->configuration_.automation) ? FALSE : TRUE;
        },
        this);
    connections_.connect(
        webkit_web_view_get_network_session(view), "download-started",
        +[](WebKitNetworkSession*, WebKitDownload* download, Self* self) {
            self->exports_->downloadStarted(download, self->webView());
        },
        this);
    connections_.connect(
        view_.get(), "map", +[](GtkWidget*, Self* self) { self->viewDidAppear(); }, this);
    connections_.connect(
        view, "web-process-terminated",
        +[](WebKitWebView*, WebKitWebProcessTerminationReason reason, Self* self) {
            self->webProcessTerminated(reason);
        },
        this);
    // The page agreed to close (tryClose), or WebDriver's session ended: the window closes once
    // the engine has finished answering (closing at once frees the engine under its feet).
    connections_.connect(
        view, "close",
        +[](WebKitWebView*, Self* self) {
            self->closeWait_.cancel();
            self->tasks_.post([self] {
                if (GtkWindow* window = self->window())
                    gtk_window_destroy(window);
            });
        },
        this);
    if (!configuration_.automation)
        return;
    // WebDriver asks the automation session for a browsing context: this very view.
    connections_.connect(
        webContext(), "automation-started",
        +[](WebKitWebContext*, WebKitAutomationSession* automation, Self* self) {
            self->connections_.connect(
                automation, "create-web-view",
                +[](WebKitAutomationSession*, Self* self) { return GTK_WIDGET(self->webView()); },
                self);
        },
        this);
}

gboolean WorkspaceViewController::decidePolicy(WebKitPolicyDecision* decision,
                                               WebKitPolicyDecisionType type) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
        return FALSE; // the engine's default
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = action ? webkit_navigation_action_get_request(action) : nullptr;
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    const auto origin = engineOrigin(uri);
    switch (decideNavigation(origin ? origin->target() : std::nullopt)) {
    case NavigationDecision::Allow:
        bridge_.install(webkit_web_view_get_user_content_manager(webView()));
        webkit_policy_decision_use(decision);
        break;
    case NavigationDecision::Cancel:
        webkit_policy_decision_ignore(decision);
        break;
    case NavigationDecision::CancelAndOpenExternally:
        webkit_policy_decision_ignore(decision);
        openWebLink(uri ? uri : "",
                    tasks_.guard(std::function<void()>([this] { message(kNoBrowser); })));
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
    g_debug("page loaded: %s", webkit_web_view_get_uri(webView()));
    dispatchLaunch();
}

gboolean WorkspaceViewController::loadFailed(WebKitLoadEvent event, const GError* error) {
    // A navigation that the policy cancelled has not failed: nothing was loading yet.
    if (g_error_matches(error, WEBKIT_POLICY_ERROR,
                        WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE))
        return TRUE;
    loadFailed_ = true;
    // Only a load that failed before its page was committed is reported; a committed page that
    // stops (say, for the next navigation) keeps what it shows.
    if (event != WEBKIT_LOAD_COMMITTED)
        message(std::string("页面加载失败：") + loadFailureText(error));
    return TRUE; // no error page of the engine's own
}

GtkWindow* WorkspaceViewController::window() const {
    GtkRoot* root = gtk_widget_get_root(view_.get());
    return root && GTK_IS_WINDOW(root) ? GTK_WINDOW(root) : nullptr;
}

void WorkspaceViewController::message(std::string_view text) {
    std::string body(text);
    if (alerts_.add(body))
        showAlert(body);
}

void WorkspaceViewController::showAlert(const std::string& text) {
    dialogs_.present(GTK_WINDOW(newAlert(window(), text, [this] {
        if (const auto next = alerts_.next())
            showAlert(*next);
    })));
}

void WorkspaceViewController::receiveMessage(PageBridge::Message& message) {
    // Every kind of message is named here: a new one does not compile until it is handled.
    std::visit(
        Overloaded{
            [](bridge::Ignore&) {},
            [this](bridge::OpenSettings&) { showServerSettings(); },
            [this](bridge::Publish& published) {
                store_.publish(published.snapshot, published.token, published.server,
                               published.masked);
            },
            // As when the settings dialog saves it: the page starts anew with the address.
            [this](bridge::UpdateServer& update) { server_.take(update.address); },
            [this](bridge::RefuseServer&) { server_.refuse(); },
            [this, &message](bridge::Export& file) {
                if (message.beside)
                    exports_->write(std::move(file.name), {.bytes = std::move(message.beside)});
                else
                    exports_->write(std::move(file.name), {.base64 = std::move(file.base64)});
            },
        },
        message.action);
}

// A publish or withdrawal written (the widgets have been told) or not.
void WorkspaceViewController::stored(WidgetData::Publication outcome) {
    switch (outcome) {
    case WidgetData::Publication::Stored:
        storeFailureTold_ = false;
        break;
    case WidgetData::Publication::Refused:
        break;
    case WidgetData::Publication::NotStored:
        // Said once, until a publish is stored again: the page goes on signed in, the widgets
        // keep what they had.
        if (!std::exchange(storeFailureTold_, true))
            message(kStoreFailed);
        break;
    }
}

void WorkspaceViewController::viewDidAppear() {
    server_.askWhenUnset();
}

void WorkspaceViewController::showServerSettings() {
    server_.show();
}

void WorkspaceViewController::acceptLaunch(std::string_view url) {
    auto action = launchActionFor(url);
    if (!action)
        return;
    launchAction_ = std::move(*action);
    if (webReady_)
        dispatchLaunch();
}

void WorkspaceViewController::dispatchLaunch() {
    if (launchAction_.empty())
        return;
    const std::string action = std::exchange(launchAction_, std::string());
    PageBridge::run(webView(), launchScript(action));
}

gboolean WorkspaceViewController::scriptDialog(WebKitScriptDialog* request) {
    // Under WebDriver the engine's own dialog is kept: the driver's user-prompt commands
    // (accept, dismiss, read its text) reach only that one.
    if (webkit_web_view_is_controlled_by_automation(webView()))
        return FALSE;
    AdwMessageDialog* dialog = newScriptDialog(window(), request);
    if (!dialog)
        return FALSE; // a prompt keeps the engine's own dialog
    // A close waits for the user's answer, however long it takes.
    if (webkit_script_dialog_get_dialog_type(request) == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM)
        closeWait_.cancel();
    dialogs_.present(GTK_WINDOW(dialog));
    return TRUE;
}

gboolean WorkspaceViewController::permissionRequest(WebKitPermissionRequest* request) {
    if (!WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request))
        return FALSE; // other permissions keep the engine's default
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    const auto page = engineOrigin(webkit_web_view_get_uri(webView()));
    const CaptureRequest capture{
        .audio = webkit_user_media_permission_is_for_audio_device(media) != FALSE,
        .video = webkit_user_media_permission_is_for_video_device(media) != FALSE,
        .display = webkit_user_media_permission_is_for_display_device(media) != FALSE};
    if (decideCapture(page ? page->scheme : "", page ? page->host.value_or("") : "", capture) ==
        CaptureDecision::Deny) {
        webkit_permission_request_deny(request);
        return TRUE;
    }
    RecordPermission::request(
        *preferences_, window(), dialogs_,
        [request = std::shared_ptr<WebKitPermissionRequest>(
             WEBKIT_PERMISSION_REQUEST(g_object_ref(request)), g_object_unref)](bool granted) {
            if (granted)
                webkit_permission_request_allow(request.get());
            else
                webkit_permission_request_deny(request.get());
        });
    return TRUE;
}

} // namespace tavu
