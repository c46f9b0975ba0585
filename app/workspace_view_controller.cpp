#include "workspace_view_controller.h"

#include "bridge.h"
#include "context_menu.h"
#include "external_links.h"
#include "file_export.h"
#include "file_io.h"
#include "launch_action.h"
#include "navigation_policy.h"
#include "package_paths.h"
#include "page_scripts.h"
#include "record_permission.h"
#include "server_configuration.h"
#include "share_sheet.h"
#include "text.h"
#include "widget_center.h"
#include "widget_data.h"
#include "workspace_dialogs.h"

#include <filesystem>

#include <gio/gunixfdlist.h>

namespace tavu {
namespace {

constexpr char kStartPage[] = "tavu://localhost/index.html";
constexpr double kBackDistance = 45;
constexpr double kEdgeWidth = 24; // how close to the left edge a back swipe must begin
constexpr unsigned kMouseBackButton = 8;
constexpr char kMessageHandler[] = "tavu";
constexpr char kServerRefused[] = "请填写 HTTPS 服务根地址，不含账号、路径或查询参数。";
constexpr std::size_t kLargestServerConfig = std::size_t{1} << 20;

// The scheme and host of `uri` as the web engine reads them (it gives its URLs in its own form,
// which a strict parse may refuse). nullopt without a URI.
struct EngineOrigin {
    std::string scheme;
    std::optional<std::string> host;

    std::optional<NavigationTarget> target() const {
        return NavigationTarget{scheme,
                                host ? std::optional<std::string_view>(*host) : std::nullopt};
    }
};

std::optional<EngineOrigin> engineOrigin(const char* uri) {
    if (!uri)
        return std::nullopt;
    const UniquePtr<WebKitSecurityOrigin, webkit_security_origin_unref> origin(
        webkit_security_origin_new_for_uri(uri));
    const char* scheme = webkit_security_origin_get_protocol(origin.get());
    const char* host = webkit_security_origin_get_host(origin.get());
    return EngineOrigin{scheme ? scheme : "",
                        host && *host ? std::optional<std::string>(host) : std::nullopt};
}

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
                                              : std::make_shared<KeyFilePreferences>()),
      view_(retain(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0))),
      localContent_(std::make_shared<LocalContentHandler>(configuration_.contentRoot)) {}

WorkspaceViewController::~WorkspaceViewController() = default;

void WorkspaceViewController::viewDidLoad() {
    applyBundledServer();
    web_ = buildWebView({.localContent = localContent_,
                         .extensionDirectory = configuration_.extensionDirectory(),
                         .automation = configuration_.automation,
                         .hardwareAcceleration = configuration_.hardwareAcceleration});
    installBridge(web_.userContent.get());
    connectWebView();

    GtkWidget* web = GTK_WIDGET(webView());
    gtk_widget_set_hexpand(web, TRUE);
    gtk_widget_set_vexpand(web, TRUE);
    gtk_box_append(GTK_BOX(view_.get()), web);
    webkit_web_view_set_zoom_level(webView(), storedZoomLevel(*preferences_));

    // Requests of the scheme are answered synchronously from local files, so they cannot
    // stall and need no timeout of their own.
    webkit_web_view_load_uri(webView(), kStartPage);
    addEdgeSwipe();
    addPointerShortcuts();
}

void WorkspaceViewController::reload() {
    if (webView())
        webkit_web_view_load_uri(webView(), kStartPage);
}

void WorkspaceViewController::goBack() {
    evaluate(kBackScript);
}

void WorkspaceViewController::zoom(ZoomChange change) {
    if (!webView())
        return;
    const double level = zoomedLevel(webkit_web_view_get_zoom_level(webView()), change);
    webkit_web_view_set_zoom_level(webView(), level);
    storeZoomLevel(*preferences_, level);
}

void WorkspaceViewController::showMicrophoneSettings() {
    if (!presenting())
        RecordPermission::showSettings(*preferences_, window(), dialogs_);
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
            if (g_strcmp0(webkit_user_message_get_name(message), kMessageHandler) != 0)
                return FALSE;
            self->receiveMessage(message);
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
            self->downloadStarted(download);
        },
        this);
    connections_.connect(
        view_.get(), "map", +[](GtkWidget*, Self* self) { self->viewDidAppear(); }, this);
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
    // Ending the WebDriver session closes the window, once the engine has finished answering
    // the command that ended it (closing at once frees the session under its feet).
    connections_.connect(
        view, "close",
        +[](WebKitWebView*, Self* self) {
            self->tasks_.post([self] {
                if (GtkWindow* window = self->window())
                    gtk_window_destroy(window);
            });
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
        installBridge(webkit_web_view_get_user_content_manager(webView()));
        webkit_policy_decision_use(decision);
        break;
    case NavigationDecision::Cancel:
        webkit_policy_decision_ignore(decision);
        break;
    case NavigationDecision::CancelAndOpenExternally:
        webkit_policy_decision_ignore(decision);
        openWebLink(uri ? uri : "");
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

void WorkspaceViewController::addEdgeSwipe() {
    using Self = WorkspaceViewController;
    GtkGesture* drag = gtk_gesture_drag_new();
    // A finger's swipe; a mouse drag from the edge selects text as everywhere else.
    gtk_gesture_single_set_touch_only(GTK_GESTURE_SINGLE(drag), TRUE);
    gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(drag), GTK_PHASE_CAPTURE);
    gtk_widget_add_controller(view_.get(), GTK_EVENT_CONTROLLER(drag));
    connections_.connect(
        drag, "drag-begin",
        +[](GtkGestureDrag*, double x, double, Self* self) { self->swipeStartX_ = x; }, this);
    connections_.connect(
        drag, "cancel",
        +[](GtkGesture*, GdkEventSequence*, Self* self) { self->swipeStartX_ = -1; }, this);
    connections_.connect(
        drag, "drag-end",
        +[](GtkGestureDrag*, double x, double, Self* self) {
            const bool fromEdge = self->swipeStartX_ >= 0 && self->swipeStartX_ <= kEdgeWidth;
            self->swipeStartX_ = -1;
            if (fromEdge)
                self->edgeBack(x);
        },
        this);
}

void WorkspaceViewController::addPointerShortcuts() {
    using Self = WorkspaceViewController;
    // The mouse's back button goes back, as Alt+Left does.
    GtkGesture* back = gtk_gesture_click_new();
    gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(back), kMouseBackButton);
    gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(back), GTK_PHASE_CAPTURE);
    gtk_widget_add_controller(view_.get(), GTK_EVENT_CONTROLLER(back));
    connections_.connect(
        back, "pressed", +[](GtkGestureClick*, int, double, double, Self* self) { self->goBack(); },
        this);
    // Ctrl with the wheel zooms, one step per notch.
    GtkEventController* wheel =
        gtk_event_controller_scroll_new(static_cast<GtkEventControllerScrollFlags>(
            GTK_EVENT_CONTROLLER_SCROLL_VERTICAL | GTK_EVENT_CONTROLLER_SCROLL_DISCRETE));
    gtk_event_controller_set_propagation_phase(wheel, GTK_PHASE_CAPTURE);
    gtk_widget_add_controller(view_.get(), wheel);
    connections_.connect(
        wheel, "scroll",
        +[](GtkEventControllerScroll* wheel, double, double dy, Self* self) -> gboolean {
            const GdkModifierType state =
                gtk_event_controller_get_current_event_state(GTK_EVENT_CONTROLLER(wheel));
            if (!(state & GDK_CONTROL_MASK) || dy == 0)
                return FALSE;
            self->zoom(dy < 0 ? ZoomChange::In : ZoomChange::Out);
            return TRUE;
        },
        this);
}

void WorkspaceViewController::edgeBack(double horizontalOffset) {
    if (horizontalOffset > kBackDistance)
        goBack();
}

void WorkspaceViewController::evaluate(const std::string& script) {
    if (webView())
        webkit_web_view_evaluate_javascript(webView(), script.c_str(),
                                            static_cast<gssize>(script.size()), nullptr, nullptr,
                                            nullptr, nullptr, nullptr);
}

GtkWindow* WorkspaceViewController::window() const {
    GtkRoot* root = gtk_widget_get_root(view_.get());
    return root && GTK_IS_WINDOW(root) ? GTK_WINDOW(root) : nullptr;
}

void WorkspaceViewController::message(std::string_view text) {
    std::string body(text);
    if (messages_.add(body))
        showAlert(body);
}

void WorkspaceViewController::showAlert(const std::string& text) {
    dialogs_.present(GTK_WINDOW(newAlert(window(), text, [this] {
        if (const auto next = messages_.next())
            showAlert(*next);
    })));
}

// --- Native bridge ---

void WorkspaceViewController::installBridge(WebKitUserContentManager* userContent) {
    webkit_user_content_manager_remove_all_scripts(userContent);
    const nlohmann::json credential = WidgetData::read(WidgetData::credentialFile);
    const std::string server = preferences_->text(preference::serverUrl);
    const std::string script = bridgeScript(server, sessionTokenFor(credential, server));
    const UniquePtr<WebKitUserScript, webkit_user_script_unref> userScript(
        webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
    webkit_user_content_manager_add_script(userContent, userScript.get());
}

void WorkspaceViewController::receiveMessage(WebKitUserMessage* message) {
    GVariant* parameters = webkit_user_message_get_parameters(message);
    if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(bsbs)")))
        return;
    gboolean mainFrame = FALSE;
    gboolean converted = FALSE;
    const char* origin = nullptr;
    const char* body = nullptr;
    g_variant_get(parameters, "(b&sb&s)", &mainFrame, &origin, &converted, &body);
    auto action = decideMessage(MessageSender::from(mainFrame != FALSE, origin),
                                converted ? std::optional<std::string_view>(body) : std::nullopt);
    if (std::holds_alternative<bridge::OpenSettings>(action)) {
        showServerSettings();
    } else if (const auto* publish = std::get_if<bridge::Publish>(&action)) {
        WidgetData::publish(publish->snapshot, publish->token, publish->server, publish->masked);
        WidgetCenter::reloadAllTimelines();
    } else if (const auto* update = std::get_if<bridge::UpdateServer>(&action)) {
        // As when the settings dialog saves it: the page starts anew with the address.
        updateServer(update->address);
        evaluate(serverSavedScript(update->address));
    } else if (std::holds_alternative<bridge::RefuseServer>(action)) {
        refuseServer();
    } else if (auto* file = std::get_if<bridge::Export>(&action)) {
        // A Base64 text's bytes come beside the message (see the web process extension).
        GUnixFDList* beside = webkit_user_message_get_fd_list(message);
        if (beside && g_unix_fd_list_get_length(beside) == 1)
            exports_.write(std::move(file->name),
                           {.bytes = UniqueFd(g_unix_fd_list_get(beside, 0, nullptr))});
        else
            exports_.write(std::move(file->name), {.base64 = std::move(file->base64)});
    }
}

// --- Server configuration ---

void WorkspaceViewController::updateServer(const std::string& address) {
    if (updateWithdrawsSession(*preferences_, address)) {
        WidgetData::publish("{}", "", address, true);
        WidgetCenter::reloadAllTimelines();
    }
    preferences_->set(preference::serverUrl, address);
}

// The page gave an address the app does not take: the page holds the stored one again, and the
// user reads why as from the settings dialog.
void WorkspaceViewController::refuseServer() {
    const nlohmann::json credential = WidgetData::read(WidgetData::credentialFile);
    const std::string server = preferences_->text(preference::serverUrl);
    evaluate(serverRefusedScript(server, sessionTokenFor(credential, server)));
    message(kServerRefused);
}

void WorkspaceViewController::applyBundledServer() {
    auto content = readSmallFile(configuration_.systemServerConfig, kLargestServerConfig);
    if (!content) {
        const auto root = configuration_.contentRoot();
        if (root)
            content = readSmallFile(*root / "server-config.json", kLargestServerConfig);
    }
    const auto change = bundledServerChange(content, *preferences_);
    if (!change)
        return;
    if (change->previous)
        preferences_->set(preference::previousServerUrl, *change->previous);
    updateServer(change->address);
    preferences_->set(preference::bundledServerUrl, change->address);
}

void WorkspaceViewController::viewDidAppear() {
    if (preferences_->text(preference::serverUrl).empty())
        showServerSettings();
}

void WorkspaceViewController::showServerSettings() {
    if (presenting())
        return;
    auto* dialog = newServerSettingsDialog(
        window(), preferences_->text(preference::serverUrl), [this](std::string entered) {
            // Runs once the dialog has closed, as a dialog button's action does.
            tasks_.post([this, entered = std::move(entered)] { saveServer(entered); });
        });
    dialogs_.present(GTK_WINDOW(dialog));
}

void WorkspaceViewController::saveServer(const std::string& entered) {
    const auto address = enteredServerAddress(entered);
    if (!address) {
        message(kServerRefused);
        return;
    }
    updateServer(*address);
    evaluate(serverSavedScript(*address));
}

// --- Launch actions ---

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
    evaluate(launchScript(action));
}

// --- File export ---

void WorkspaceViewController::exported(const ExportWriter::Outcome& outcome) {
    if (const auto* file = std::get_if<std::filesystem::path>(&outcome))
        offerExport(*file);
    else
        message(std::get<const char*>(outcome));
}

void WorkspaceViewController::offerExport(const std::filesystem::path& file) {
    // Like the server dialog, the sheet does not open over another dialog of the app.
    if (presenting()) {
        ExportWriter::removeFolder(file);
        return;
    }
    dialogs_.adopt(ShareSheet::present(
        window(), file, [file] { ExportWriter::removeFolder(file); },
        tasks_.guard(std::function([this](std::string_view text) { message(text); }))));
}

// A download the engine starts (a link with "download", a response it cannot show) is offered
// like an export when it comes from the app's own content: the engine cannot fetch our scheme
// for a download, so the file is taken from the content root. Nothing is saved anywhere the
// user did not choose; downloads from anywhere else are cancelled.
void WorkspaceViewController::downloadStarted(WebKitDownload* download) {
    WebKitURIRequest* request = webkit_download_get_request(download);
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    const bool ours = webkit_download_get_web_view(download) == webView();
    webkit_download_cancel(download);
    const auto origin = engineOrigin(uri);
    if (!ours || !origin || decideNavigation(origin->target()) != NavigationDecision::Allow)
        return;
    const UniquePtr<GUri, g_uri_unref> parsed(g_uri_parse(
        uri, static_cast<GUriFlags>(G_URI_FLAGS_ENCODED | G_URI_FLAGS_PARSE_RELAXED), nullptr));
    const auto source =
        parsed ? localContent_->fileFor(g_uri_get_path(parsed.get())) : std::nullopt;
    const auto content = source ? readSmallFile(*source, kLongestExportBytes) : std::nullopt;
    const auto folder = content ? ExportWriter::newFolder(g_get_tmp_dir()) : std::nullopt;
    if (!folder) {
        message(kExportFailed);
        return;
    }
    const std::filesystem::path file = *folder / source->filename();
    if (!writeFileAtomically(file, *content, {.mode = 0600})) {
        ExportWriter::removeFolder(file);
        message(kExportFailed);
        return;
    }
    offerExport(file);
}

// --- Web dialogs and capture permission ---

gboolean WorkspaceViewController::scriptDialog(WebKitScriptDialog* request) {
    // Under WebDriver the engine's own dialog is kept: the driver's user-prompt commands
    // (accept, dismiss, read its text) reach only that one.
    if (webkit_web_view_is_controlled_by_automation(webView()))
        return FALSE;
    AdwMessageDialog* dialog = newScriptDialog(window(), request);
    if (!dialog)
        return FALSE; // prompts and before-unload keep the engine's own dialog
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
