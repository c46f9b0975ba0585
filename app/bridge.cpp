#include "bridge.h"

#include "widget_data.h"

namespace tavu {

std::string jsonString(std::string_view text) {
    const std::string dumped = nlohmann::json(std::string(text))
                                   .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    std::string literal;
    literal.reserve(dumped.size() + 8);
    // A "/" byte can only stand inside the string itself.
    for (const char c : dumped) {
        if (c == '/')
            literal += '\\';
        literal += c;
    }
    return literal;
}

std::string sessionTokenFor(const nlohmann::json& credential, std::string_view storedServer) {
    if (!credential.is_object())
        return {};
    const auto server = credential.find("server");
    const auto token = credential.find("token");
    if (server == credential.end() || !server->is_string() || *server != storedServer ||
        token == credential.end() || !token->is_string())
        return {};
    return token->get<std::string>();
}

std::string bridgeScript(std::string_view storedServer, std::string_view sessionToken) {
    const std::string server = jsonString(storedServer);
    std::string script;
    script += "window.OrvexNative = {\n  serverURL: ";
    script += server;
    script += ",\n  getServerUrl: function() { return this.serverURL; },\n  sessionToken: ";
    script += jsonString(sessionToken);
    script += ",\n  sessionServer: ";
    script += server;
    script +=
        ",\n"
        "  getSavedSession: function() { return this.sessionServer === this.serverURL ? "
        "this.sessionToken : ''; },\n"
        "  setServerUrl: function(url) { if (this.serverURL !== url) this.sessionToken=''; "
        "this.serverURL = url; window.webkit.messageHandlers.tavu.postMessage({action:'server', "
        "url:url}); },\n"
        "  showServerSettings: function() { "
        "window.webkit.messageHandlers.tavu.postMessage({action:'settings'}); },\n"
        "  consumeLaunchAction: function() { return ''; },\n"
        "  publishWidget: function(snapshot, token, server, masked) { this.sessionToken=token; "
        "this.sessionServer=server; "
        "window.webkit.messageHandlers.tavu.postMessage({action:'widget', "
        "snapshot:snapshot, token:token, server:server, masked:masked}); },\n"
        "  saveFile: function(name, mime, base64) { "
        "window.webkit.messageHandlers.tavu.postMessage({action:'export', name:name, mime:mime, "
        "base64:base64}); }\n"
        "};";
    return script;
}

namespace {

// The text entry `key` of `body`, or null when it is missing or not a text. Callers move out
// of it, so that large texts (an exported file) are never copied.
std::string* textField(nlohmann::json& body, const char* key) {
    const auto found = body.find(key);
    return found != body.end() && found->is_string() ? found->get_ptr<std::string*>() : nullptr;
}

} // namespace

BridgeAction decideMessage(const MessageSender& sender, std::optional<std::string_view> body) {
    if (!sender.mainFrame || sender.protocol != "tavu" || sender.host != "localhost" || !body)
        return bridge::Ignore{};
    nlohmann::json message = nlohmann::json::parse(*body, nullptr, false);
    if (!message.is_object())
        return bridge::Ignore{};
    const std::string* action = textField(message, "action");
    if (!action)
        return bridge::Ignore{};
    if (*action == "settings")
        return bridge::OpenSettings{};
    if (*action == "widget") {
        const auto* snapshot = textField(message, "snapshot");
        const auto* token = textField(message, "token");
        const auto* server = textField(message, "server");
        if (!snapshot || !token || !server)
            return bridge::Ignore{};
        const auto masked = message.find("masked");
        const bool isBoolean = masked != message.end() && masked->is_boolean();
        return bridge::Publish{std::move(*snapshot), std::move(*token), std::move(*server),
                               isBoolean ? masked->get<bool>() : true};
    }
    if (*action == "server") {
        const auto* url = textField(message, "url");
        if (!url)
            return bridge::Ignore{};
        if (auto address = WidgetData::normalizedServer(*url))
            return bridge::UpdateServer{std::move(*address)};
        return bridge::Ignore{};
    }
    if (*action == "export") {
        const auto* name = textField(message, "name");
        const auto* base64 = textField(message, "base64");
        if (!name || !base64)
            return bridge::Ignore{};
        return bridge::Export{std::move(*name), std::move(*base64)};
    }
    return bridge::Ignore{};
}

} // namespace tavu
