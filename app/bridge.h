#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

namespace tavu {

// The token handed to the page: the credential's "token" when its "server" is a text equal to
// the stored address (an absent stored address is ""), and the token itself a text; else "".
std::string sessionTokenFor(const nlohmann::json& credential, std::string_view storedServer);

// What a message posted to the "tavu" handler asks for.
namespace bridge {
struct Ignore {
    bool operator==(const Ignore&) const = default;
};
struct OpenSettings {
    bool operator==(const OpenSettings&) const = default;
};
struct Publish {
    std::string snapshot, token, server;
    bool masked;
    bool operator==(const Publish&) const = default;
};
struct UpdateServer {
    std::string address; // already normalised
    bool operator==(const UpdateServer&) const = default;
};
// A text address the app does not take: the user is told why, and the page keeps the stored one.
struct RefuseServer {
    bool operator==(const RefuseServer&) const = default;
};
struct Export {
    std::string name, base64;
    bool operator==(const Export&) const = default;
};
// A form's unsaved input as it is typed (field name → text); none: saved or discarded.
struct Draft {
    std::string form;
    std::optional<std::map<std::string, std::string>> fields;
    bool operator==(const Draft&) const = default;
};
} // namespace bridge

using BridgeAction =
    std::variant<bridge::Ignore, bridge::OpenSettings, bridge::Publish, bridge::UpdateServer,
                 bridge::RefuseServer, bridge::Export, bridge::Draft>;

// A visitor made of lambdas, one per alternative, for std::visit over a BridgeAction.
template <class... Handlers> struct Overloaded : Handlers... { using Handlers::operator()...; };
template <class... Handlers> Overloaded(Handlers...) -> Overloaded<Handlers...>;

// The sender of a message: whether it is the main frame, and its origin's protocol and host.
struct MessageSender {
    bool mainFrame = false;
    std::string protocol; // without ":"
    std::string host;

    // The sender with the origin text the web process reported ("scheme://host[:port]", or
    // "null" when opaque); the port is not kept, and an origin that is no URL has neither.
    static MessageSender from(bool mainFrame, std::string_view origin);
};

// Decides a message from its sender and its body (JSON text; nullopt when the posted value
// could not be converted). Only the app's own top-level page is heard.
BridgeAction decideMessage(const MessageSender& sender, std::optional<std::string_view> body);

} // namespace tavu
