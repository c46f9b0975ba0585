#pragma once

#include "gobject_ptr.h"
#include "local_content_handler.h"

#include <filesystem>
#include <memory>
#include <optional>

#include <webkit/webkit.h>

namespace tavu {

// What the workspace's web view is made of. The view holds the others too; the controller
// keeps them for as long as it lives.
struct WebViewParts {
    GObjectPtr<WebKitWebContext> context;
    GObjectPtr<WebKitNetworkSession> session;
    GObjectPtr<WebKitUserContentManager> userContent;
    GObjectPtr<WebKitWebView> webView;
};

struct WebViewOptions {
    std::shared_ptr<LocalContentHandler> localContent; // answers the "tavu" scheme
    std::optional<std::filesystem::path> extensionDirectory;
    bool automation = false;          // the view may be driven by WebDriver
    bool hardwareAcceleration = true; // false: the engine draws without GL
};

// A web view on a context of its own: the "tavu" scheme served by `localContent` and treated as
// secure, the web process extension that reports each message's sender, inline media without a
// gesture, and a network session keeping the app's web data (the automation session's in an
// automation run).
WebViewParts buildWebView(const WebViewOptions& options);

} // namespace tavu
