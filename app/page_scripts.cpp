/*
 * Builds the JavaScript that the app runs in its page, as plain text. The functions only put
 * strings together and keep no state, so equal arguments give equal scripts. Values from outside
 * enter as literals made by jsonString, which keeps quotes or line breaks in them from ending the
 * literal early.
 */
#include "page_scripts.h"

#include <nlohmann/json.hpp>

namespace tavu {

std::string jsonString(std::string_view text) {
    const std::string dumped = nlohmann::json(std::string(text))
                                   .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    std::string literal;
    literal.reserve(dumped.size() + 8);
    // A "/" byte can only stand inside the string itself.
    for (const char c : dumped) {
        // "a/b" comes out as "a\/b", which JavaScript reads as the same text, and "</" never
        // appears in the literal.
        if (c == '/')
            literal += '\\';
        literal += c;
    }
    return literal;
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
    // getSavedSession gives the token only while its server is the current one, and setServerUrl
    // drops it when the address changes. In publishWidget's message, action must stay the first
    // property with others after it, because PageMessages::kPublishStart matches the beginning of
    // the JSON.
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

std::string launchScript(std::string_view action) {
    return "window.dispatchEvent(new CustomEvent('tavu:launch',{detail:" + jsonString(action) +
           "}))";
}

std::string restoreDraftsScript(std::string_view forms, bool announce) {
    // The JSON text is quoted once more, so {"a":{}} is passed as "{\"a\":{}}" and JSON.parse
    // makes the object from it. On a page without TavuDrafts the script does nothing.
    return "window.TavuDrafts && window.TavuDrafts.restore(JSON.parse(" + jsonString(forms) +
           "), " + (announce ? "true" : "false") + ")";
}

std::string serverSavedScript(std::string_view address) {
    // The address is stored before the reload, so the page finds it there when it starts again.
    return "localStorage.setItem('orvex_api_base', " + jsonString(address) +
           "); location.reload();";
}

std::string serverRefusedScript(std::string_view storedServer, std::string_view sessionToken) {
    // Sets the fields directly: going through setServerUrl would post another 'server' message and
    // could clear the token.
    return "Object.assign(window.OrvexNative, {serverURL: " + jsonString(storedServer) +
           ", sessionToken: " + jsonString(sessionToken) + "});";
}

} // namespace tavu
