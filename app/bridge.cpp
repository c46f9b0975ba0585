/*
 * Turns a message posted by the page into one BridgeAction value and carries nothing out itself.
 * MessageSender::from splits the reported origin, decideMessage checks sender and body before
 * matching the action name, and a message of the wrong shape becomes Ignore. sessionTokenFor
 * serves the other direction, picking the token the page is given.
 */
#include "bridge.h"

#include "json_object.h"
#include "url.h"
#include "widget_data.h"

namespace tavu {

std::string sessionTokenFor(const nlohmann::json& credential, std::string_view storedServer) {
    const auto server = lookup::string(credential, "server");
    const auto token = lookup::string(credential, "token");
    if (!server || *server != storedServer || !token)
        return {};
    return *token;
}

MessageSender MessageSender::from(bool mainFrame, std::string_view origin) {
    MessageSender sender{mainFrame, {}, {}};
    if (const auto url = Url::parse(origin)) {
        sender.protocol = url->scheme();
        sender.host = url->host().value_or("");
    }
    return sender;
}

BridgeAction decideMessage(const MessageSender& sender, std::optional<std::string_view> body) {
    if (!sender.mainFrame || !isAppOrigin(sender.protocol, sender.host) || !body)
        return bridge::Ignore{};
    // With exceptions off, malformed JSON parses to a discarded value, which is no object and so
    // ends in Ignore.
    nlohmann::json message = nlohmann::json::parse(*body, nullptr, false);
    if (!message.is_object())
        return bridge::Ignore{};
    const std::string* action = lookup::text(message, "action");
    if (!action)
        return bridge::Ignore{};
    if (*action == "settings")
        return bridge::OpenSettings{};
    if (*action == "widget") {
        auto* snapshot = lookup::text(message, "snapshot");
        auto* token = lookup::text(message, "token");
        auto* server = lookup::text(message, "server");
        if (!snapshot || !token || !server)
            return bridge::Ignore{};
        // The pointers lead into the local message, so the strings can be moved out. Without a
        // value for masked, the snapshot counts as masked.
        return bridge::Publish{std::move(*snapshot), std::move(*token), std::move(*server),
                               lookup::boolean(message, "masked").value_or(true)};
    }
    if (*action == "server") {
        auto* url = lookup::text(message, "url");
        if (!url)
            return bridge::Ignore{};
        if (auto address = WidgetData::normalizedServer(*url))
            return bridge::UpdateServer{std::move(*address)};
        // A missing url is ignored silently, but a text that normalizedServer turns down gets an
        // action of its own, so the user can be told.
        return bridge::RefuseServer{};
    }
    if (*action == "export") {
        auto* name = lookup::text(message, "name");
        auto* base64 = lookup::text(message, "base64");
        if (!name || !base64)
            return bridge::Ignore{};
        return bridge::Export{std::move(*name), std::move(*base64)};
    }
    if (*action == "draft") {
        auto* form = lookup::text(message, "form");
        const auto fields = message.find("fields");
        if (!form || fields == message.end() || !(fields->is_object() || fields->is_null()))
            return bridge::Ignore{};
        bridge::Draft draft{std::move(*form), std::nullopt};
        // null leaves fields as nullopt, while {} gives an empty map: the two are different
        // drafts.
        if (fields->is_object()) {
            draft.fields.emplace();
            for (auto& [name, value] : fields->items()) {
                // One value that is not text discards the whole draft, not just that field.
                if (!value.is_string())
                    return bridge::Ignore{};
                draft.fields->emplace(name, std::move(value.get_ref<std::string&>()));
            }
        }
        return draft;
    }
    return bridge::Ignore{};
}

} // namespace tavu
