#include "web_view_builder.h"

namespace tavu {
namespace {

constexpr char kScheme[] = "tavu";

std::filesystem::path userDirectory(const char* base) {
    return std::filesystem::path(base) / "tavu" / "web";
}

} // namespace

WebViewParts buildWebView(const WebViewOptions& options) {
    WebViewParts parts;
    parts.context.reset(webkit_web_context_new());
    WebKitWebContext* context = parts.context.get();
    // The context holds its own reference to the handler, released with it.
    using Handler = std::shared_ptr<LocalContentHandler>;
    webkit_web_context_register_uri_scheme(
        context, kScheme,
        [](WebKitURISchemeRequest* request, gpointer handler) {
            (*static_cast<Handler*>(handler))->start(request);
        },
        new Handler(options.localContent), deleteAs<Handler>);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
    if (options.automation)
        webkit_web_context_set_automation_allowed(context, TRUE);
    // Messages of the page come through our web process extension, which tells the frame and
    // origin of each sender.
    if (options.extensionDirectory) {
        webkit_web_context_set_web_process_extensions_directory(
            context, options.extensionDirectory->c_str());
        webkit_web_context_add_path_to_sandbox(context, options.extensionDirectory->c_str(), TRUE);
    }

    const GObjectPtr<WebKitSettings> settings(webkit_settings_new());
    webkit_settings_set_media_playback_allows_inline(settings.get(), TRUE);
    webkit_settings_set_media_playback_requires_user_gesture(settings.get(), FALSE);
    webkit_settings_set_enable_media_stream(settings.get(), TRUE);
    if (!options.hardwareAcceleration)
        webkit_settings_set_hardware_acceleration_policy(settings.get(),
                                                         WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    // With the app's debug messages on, the page's console is written out beside them (the
    // page traces when it has painted the day).
    if (!g_log_writer_default_would_drop(G_LOG_LEVEL_DEBUG, G_LOG_DOMAIN))
        webkit_settings_set_enable_write_console_messages_to_stdout(settings.get(), TRUE);

    parts.userContent.reset(webkit_user_content_manager_new());
    if (options.automation) {
        // WebDriver drives this very view, on the session set aside for automation.
        parts.session = retain(webkit_web_context_get_network_session_for_automation(context));
    } else {
        const auto data = userDirectory(g_get_user_data_dir());
        const auto cache = userDirectory(g_get_user_cache_dir());
        parts.session.reset(webkit_network_session_new(data.c_str(), cache.c_str()));
    }
    parts.webView = retain(WEBKIT_WEB_VIEW(g_object_new(
        WEBKIT_TYPE_WEB_VIEW, "web-context", context, "network-session", parts.session.get(),
        "user-content-manager", parts.userContent.get(), "settings", settings.get(),
        "is-controlled-by-automation", options.automation ? TRUE : FALSE, nullptr)));
    return parts;
}

} // namespace tavu
