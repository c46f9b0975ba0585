#include "workspace_view_controller.h"

#include "bridge.h"
#include "external_links.h"
#include "file_export.h"
#include "file_io.h"
#include "launch_action.h"
#include "navigation_policy.h"
#include "package_resources.h"
#include "record_permission.h"
#include "server_configuration.h"
#include "share_sheet.h"
#include "text.h"
#include "widget_center.h"
#include "widget_data.h"

#include <filesystem>

namespace tavu {
namespace {

constexpr char kScheme[] = "tavu";
constexpr char kStartPage[] = "tavu://localhost/index.html";
constexpr char kBackScript[] = "window.TavuNavigation && window.TavuNavigation.back()";
constexpr double kBackDistance = 45;
constexpr double kEdgeWidth = 24; // how close to the left edge a back swipe must begin

constexpr char kMessageHandler[] = "tavu";
constexpr std::size_t kLargestServerConfig = 1024 * 1024;

std::filesystem::path userDirectory(const char* base) {
    return std::filesystem::path(base) / "tavu";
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

WorkspaceViewController::~WorkspaceViewController() {
    g_signal_handlers_disconnect_by_data(view_.get(), this);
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
    // Messages of the page come through our web process extension, which tells the frame and
    // origin of each sender.
    if (const auto extensions = configuration_.extensionDirectory()) {
        webkit_web_context_set_web_process_extensions_directory(context_.get(),
                                                                extensions->c_str());
        webkit_web_context_add_path_to_sandbox(context_.get(), extensions->c_str(), TRUE);
    }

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
    g_signal_connect(
        webView_.get(), "user-message-received",
        G_CALLBACK(+[](WebKitWebView*, WebKitUserMessage* message, gpointer self) -> gboolean {
            if (g_strcmp0(webkit_user_message_get_name(message), kMessageHandler) != 0)
                return FALSE;
            static_cast<WorkspaceViewController*>(self)->receiveMessage(message);
            return TRUE;
        }),
        this);
    g_signal_connect(webView_.get(), "script-dialog",
                     G_CALLBACK(+[](WebKitWebView*, WebKitScriptDialog* dialog, gpointer self) {
                         return static_cast<WorkspaceViewController*>(self)->scriptDialog(dialog);
                     }),
                     this);
    g_signal_connect(
        webView_.get(), "permission-request",
        G_CALLBACK(+[](WebKitWebView*, WebKitPermissionRequest* request, gpointer self) {
            return static_cast<WorkspaceViewController*>(self)->permissionRequest(request);
        }),
        this);
    g_signal_connect(view_.get(), "map", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                         static_cast<WorkspaceViewController*>(self)->viewDidAppear();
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
        openWebLink(uri);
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
    present(GTK_WINDOW(dialog));
}

void WorkspaceViewController::present(GtkWindow* dialog) {
    ++presented_;
    g_signal_connect(dialog, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                         --static_cast<WorkspaceViewController*>(self)->presented_;
                     }),
                     this);
    gtk_window_present(dialog);
}

// --- Native bridge ---

void WorkspaceViewController::installBridge(WebKitUserContentManager* userContent) {
    webkit_user_content_manager_remove_all_scripts(userContent);
    const nlohmann::json credential = WidgetData::read(WidgetData::credentialFile);
    const std::string server = preferences_->text(preference::serverUrl);
    const std::string script = bridgeScript(server, sessionTokenFor(credential, server));
    UniquePtr<WebKitUserScript, webkit_user_script_unref> userScript(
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
    MessageSender sender{mainFrame != FALSE, {}, {}};
    const std::string_view originText(origin);
    if (const auto separator = originText.find("://"); separator != std::string_view::npos) {
        sender.protocol = originText.substr(0, separator);
        const std::string_view authority = originText.substr(separator + 3);
        // The port is not examined (an IPv6 host keeps its brackets and never matches).
        sender.host = authority.substr(0, authority.rfind(':') == std::string_view::npos ||
                                                  authority.front() == '['
                                              ? authority.size()
                                              : authority.rfind(':'));
    }
    auto action =
        decideMessage(sender, converted ? std::optional<std::string_view>(body) : std::nullopt);
    if (std::holds_alternative<bridge::OpenSettings>(action)) {
        showServerSettings();
    } else if (auto* publish = std::get_if<bridge::Publish>(&action)) {
        WidgetData::publish(publish->snapshot, publish->token, publish->server, publish->masked);
        WidgetCenter::reloadAllTimelines();
    } else if (auto* update = std::get_if<bridge::UpdateServer>(&action)) {
        updateServer(update->address);
    } else if (auto* file = std::get_if<bridge::Export>(&action)) {
        exportFile(std::move(file->name), std::move(file->base64));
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

void WorkspaceViewController::applyBundledServer() {
    const auto root = configuration_.contentRoot();
    const auto content =
        root ? readSmallFile(*root / "server-config.json", kLargestServerConfig) : std::nullopt;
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
    auto* dialog = ADW_MESSAGE_DIALOG(adw_message_dialog_new(
        window(), "连接朗序后台", "请填写由服务方提供的 HTTPS 服务器根地址。"));
    GtkWidget* entry = gtk_entry_new();
    gtk_entry_set_placeholder_text(GTK_ENTRY(entry), "https://工作室服务域名");
    gtk_editable_set_text(GTK_EDITABLE(entry), preferences_->text(preference::serverUrl).c_str());
    gtk_entry_set_input_purpose(GTK_ENTRY(entry), GTK_INPUT_PURPOSE_URL);
    gtk_entry_set_input_hints(
        GTK_ENTRY(entry),
        static_cast<GtkInputHints>(GTK_INPUT_HINT_NO_SPELLCHECK | GTK_INPUT_HINT_NO_EMOJI));
    gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
    adw_message_dialog_set_extra_child(dialog, entry);
    adw_message_dialog_add_responses(dialog, "later", "稍后设置", "save", "保存并进入", nullptr);
    adw_message_dialog_set_response_appearance(dialog, "save", ADW_RESPONSE_SUGGESTED);
    adw_message_dialog_set_default_response(dialog, "save");
    adw_message_dialog_set_close_response(dialog, "later");
    using Save = std::pair<WorkspaceViewController*, std::string>;
    constexpr auto onSave = +[](AdwMessageDialog* dialog, const char*, gpointer self) {
        auto* entry = GTK_EDITABLE(adw_message_dialog_get_extra_child(dialog));
        // Runs once the dialog has closed, as a dialog button's action does.
        auto* save = new Save(static_cast<WorkspaceViewController*>(self),
                              entry ? gtk_editable_get_text(entry) : "");
        g_idle_add_once(
            [](gpointer data) {
                const std::unique_ptr<Save> save(static_cast<Save*>(data));
                save->first->saveServer(save->second);
            },
            save);
    };
    g_signal_connect(dialog, "response::save", G_CALLBACK(onSave), this);
    present(GTK_WINDOW(dialog));
}

void WorkspaceViewController::saveServer(const std::string& entered) {
    const auto address = enteredServerAddress(entered);
    if (!address) {
        message("请填写 HTTPS 服务根地址，不含账号、路径或查询参数。");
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

void WorkspaceViewController::exportFile(std::string name, std::string base64) {
    auto bytes = exportBytes(std::move(base64));
    if (!bytes) {
        message(kExportTooLarge);
        return;
    }
    const auto fileName = exportFileName(name);
    const std::filesystem::path folder = std::filesystem::path(g_get_tmp_dir()) / newUuidText();
    if (!fileName || !makeDirectories(folder, 0700)) {
        message(kExportFailed);
        return;
    }
    const std::filesystem::path file = folder / *fileName;
    const bool written = writeFileAtomically(file, *bytes, {.mode = 0600});
    bytes.reset();
    if (!written) {
        message(kExportFailed);
        return;
    }
    const auto removeFolder = [folder] {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    };
    // Like the server dialog, the sheet does not open over another dialog of the app.
    if (presenting()) {
        removeFolder();
        return;
    }
    GtkWindow* sheet = ShareSheet::present(window(), file, removeFolder);
    ++presented_;
    g_signal_connect(sheet, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                         --static_cast<WorkspaceViewController*>(self)->presented_;
                     }),
                     this);
}

// --- Web dialogs and capture permission ---

gboolean WorkspaceViewController::scriptDialog(WebKitScriptDialog* scriptDialog) {
    const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(scriptDialog);
    if (type != WEBKIT_SCRIPT_DIALOG_ALERT && type != WEBKIT_SCRIPT_DIALOG_CONFIRM)
        return FALSE; // prompts and before-unload keep the engine's own dialog
    auto* dialog = ADW_MESSAGE_DIALOG(
        adw_message_dialog_new(window(), "朗序", webkit_script_dialog_get_message(scriptDialog)));
    if (type == WEBKIT_SCRIPT_DIALOG_CONFIRM) {
        adw_message_dialog_add_responses(dialog, "cancel", "取消", "ok", "确定", nullptr);
        adw_message_dialog_set_close_response(dialog, "cancel");
    } else {
        adw_message_dialog_add_response(dialog, "ok", "确定");
        adw_message_dialog_set_close_response(dialog, "ok");
    }
    adw_message_dialog_set_default_response(dialog, "ok");
    // The page waits until the dialog is answered; it is answered exactly once, also when the
    // dialog goes away without a click.
    g_object_set_data_full(G_OBJECT(dialog), "tavu-script-dialog",
                           webkit_script_dialog_ref(scriptDialog), [](gpointer data) {
                               auto* pending = static_cast<WebKitScriptDialog*>(data);
                               webkit_script_dialog_close(pending);
                               webkit_script_dialog_unref(pending);
                           });
    constexpr auto onResponse = +[](AdwMessageDialog* dialog, const char* response, gpointer) {
        auto* pending = static_cast<WebKitScriptDialog*>(
            g_object_steal_data(G_OBJECT(dialog), "tavu-script-dialog"));
        if (!pending)
            return;
        if (webkit_script_dialog_get_dialog_type(pending) == WEBKIT_SCRIPT_DIALOG_CONFIRM)
            webkit_script_dialog_confirm_set_confirmed(pending, std::string_view(response) == "ok");
        webkit_script_dialog_close(pending);
        webkit_script_dialog_unref(pending);
    };
    g_signal_connect(dialog, "response", G_CALLBACK(onResponse), nullptr);
    present(GTK_WINDOW(dialog));
    return TRUE;
}

gboolean WorkspaceViewController::permissionRequest(WebKitPermissionRequest* request) {
    if (!WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request))
        return FALSE; // other permissions keep the engine's default
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    std::string protocol, host;
    if (const char* uri = webkit_web_view_get_uri(webView_.get())) {
        if (GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr)) {
            protocol = g_uri_get_scheme(parsed);
            host = g_uri_get_host(parsed) ? g_uri_get_host(parsed) : "";
            g_uri_unref(parsed);
        }
    }
    const bool audio = webkit_user_media_permission_is_for_audio_device(media);
    const bool video = webkit_user_media_permission_is_for_video_device(media);
    if (decideCapture(protocol, host, audio, video) == CaptureDecision::Deny) {
        webkit_permission_request_deny(request);
        return TRUE;
    }
    RecordPermission::request(
        *preferences_, window(), [this](GtkWindow* dialog) { present(dialog); },
        [request = std::shared_ptr<WebKitPermissionRequest>(
             static_cast<WebKitPermissionRequest*>(g_object_ref(request)), g_object_unref)](
            bool granted) {
            if (granted)
                webkit_permission_request_allow(request.get());
            else
                webkit_permission_request_deny(request.get());
        });
    return TRUE;
}

} // namespace tavu
