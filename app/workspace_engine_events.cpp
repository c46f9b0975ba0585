#include "workspace_view_controller.h"

#include "capture_policy.h"
#include "context_menu.h"
#include "engine_origin.h"
#include "external_links.h"
#include "freed_memory.h"
#include "local_content.h"
#include "record_permission.h"
#include "workspace_dialogs.h"

#include <utility>

// What the engine asks of the workspace and tells it: where the page may go, how loads end, the
// page's own dialogs and permission requests, the engine's death, the page's messages.
namespace tavu {
namespace {

constexpr char kNoBrowser[] = "未找到可打开链接的浏览器";

// What the user reads about a failed load: our content's own texts, never the engine's.
std::string loadFailureText(const GError* error) {
    if (error && error->domain == localContentErrorQuark())
        return error->message;
    if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED))
        return "加载已取消";
    return "无法打开页面";
}

} // namespace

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
    // One notice: the app's, which says what comes back.
    reloadedAfterDeath_ = true;
    notify(drafts_.empty() ? "页面意外退出，已重新载入" : "页面意外退出，已恢复未保存的内容");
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
    drafts_.pageLoaded(webView(), window(), !std::exchange(reloadedAfterDeath_, false));
    dispatchLaunch();
    // The page's files, the day's texts and the first frames have passed through by then.
    settled_.start(std::chrono::seconds(1), returnFreedMemory);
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

gboolean WorkspaceViewController::scriptDialog(WebKitScriptDialog* request) {
    // Under WebDriver the engine's own dialog is kept: the driver's user-prompt commands
    // (accept, dismiss, read its text) reach only that one.
    if (webkit_web_view_is_controlled_by_automation(webView()))
        return FALSE;
    const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(request);
    const bool question = type == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM;
    if (closing_ && (type == WEBKIT_SCRIPT_DIALOG_ALERT || type == WEBKIT_SCRIPT_DIALOG_CONFIRM)) {
        webkit_script_dialog_close(request); // dismissed: a confirm is not confirmed
        return TRUE;
    }
    AdwMessageDialog* dialog = newScriptDialog(window(), request);
    if (!dialog)
        return FALSE; // a prompt keeps the engine's own dialog
    if (question) {
        // A close waits for the user's answer, however long it takes; staying ends the close.
        closeWait_.cancel();
        connections_.connect(
            dialog, "response",
            +[](AdwMessageDialog*, const char* response, WorkspaceViewController* self) {
                if (g_strcmp0(response, "ok") == 0)
                    self->drafts_.discard(); // the user lets the input go
                else
                    self->closing_ = false;
            },
            this);
    }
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
