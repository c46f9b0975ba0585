#include "page_bridge.h"

#include "gobject_ptr.h"
#include "page_scripts.h"
#include "server_configuration.h"
#include "widget_data.h"

#include <gio/gunixfdlist.h>

namespace tavu {

PageBridge::Session PageBridge::storedSession() const {
    std::string server = preferences_.text(preference::serverUrl);
    std::string token = sessionTokenFor(WidgetData::read(WidgetData::credentialFile), server);
    return {std::move(server), std::move(token)};
}

void PageBridge::install(WebKitUserContentManager* userContent) const {
    webkit_user_content_manager_remove_all_scripts(userContent);
    const Session session = storedSession();
    const std::string script = bridgeScript(session.server, session.token);
    const UniquePtr<WebKitUserScript, webkit_user_script_unref> userScript(
        webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
    webkit_user_content_manager_add_script(userContent, userScript.get());
}

std::optional<PageBridge::Message> PageBridge::unpack(WebKitUserMessage* message) {
    GVariant* parameters = webkit_user_message_get_parameters(message);
    if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(bsbs)"))) {
        g_debug("a page message of an unknown form is ignored");
        return std::nullopt;
    }
    gboolean mainFrame = FALSE;
    gboolean converted = FALSE;
    const char* origin = nullptr;
    const char* body = nullptr;
    g_variant_get(parameters, "(b&sb&s)", &mainFrame, &origin, &converted, &body);
    Message unpacked{
        decideMessage(MessageSender::from(mainFrame != FALSE, origin),
                      converted ? std::optional<std::string_view>(body) : std::nullopt),
        {}};
    if (std::holds_alternative<bridge::Ignore>(unpacked.action))
        g_debug("a page message is ignored: %s frame of %s, %s", mainFrame ? "main" : "inner",
                origin, converted ? "not a message the app takes" : "no JSON value");
    // An export's bytes come beside the message (see the web process extension).
    GUnixFDList* beside = webkit_user_message_get_fd_list(message);
    if (beside && g_unix_fd_list_get_length(beside) == 1)
        unpacked.beside = UniqueFd(g_unix_fd_list_get(beside, 0, nullptr));
    return unpacked;
}

void PageBridge::run(WebKitWebView* view, std::string_view script) {
    if (view)
        webkit_web_view_evaluate_javascript(view, script.data(), static_cast<gssize>(script.size()),
                                            nullptr, nullptr, nullptr, nullptr, nullptr);
}

} // namespace tavu
