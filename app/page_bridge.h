#pragma once

#include "bridge.h"
#include "preferences.h"
#include "unique_handle.h"

#include <optional>
#include <string>
#include <string_view>

#include <webkit/webkit.h>

namespace tavu {

// The app's side of the page's bridge (window.OrvexNative): the user script that defines it
// with the stored server and its session, the messages the page posts to the "tavu" handler,
// and the scripts the app runs in the page.
class PageBridge {
  public:
    // The name of the page's message handler (window.webkit.messageHandlers.tavu).
    static constexpr char kMessageHandler[] = "tavu";

    explicit PageBridge(Preferences& preferences) : preferences_(preferences) {}

    // The stored server address and the published session's token for it ("" without one).
    struct Session {
        std::string server;
        std::string token;
    };
    Session storedSession() const;

    // Puts the bridge, built with the stored session, in place of every user script: the next
    // page loaded sees it before its own scripts run.
    void install(WebKitUserContentManager* userContent) const;

    // A message of the handler (named kMessageHandler): what it asks for, and an export's bytes
    // when the web process sent them beside it. nullopt for a message of another form (logged).
    struct Message {
        BridgeAction action;
        UniqueFd beside;
    };
    static std::optional<Message> unpack(WebKitUserMessage* message);

    // Runs `script` in the page of `view`, if there is one; its result is not waited for.
    static void run(WebKitWebView* view, std::string_view script);

  private:
    Preferences& preferences_;
};

} // namespace tavu
