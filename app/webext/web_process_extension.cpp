// Runs inside the engine's web process. Defines window.webkit.messageHandlers.tavu.postMessage
// natively in every frame, and forwards to the app only what the app's own top-level page
// posts: the sender's origin and the body as JSON text. Messages of any other frame (inner,
// sandboxed, srcdoc, about:blank or data: frames) never leave the web process; the app checks
// the sender once more.
#include "gobject_ptr.h"
#include "signal_connections.h"
#include "url.h"

#include <string>

#include <webkit/webkit-web-process-extension.h>

namespace tavu {
namespace {

constexpr char kMessageName[] = "tavu";

using JsValue = GObjectPtr<JSCValue>;

struct Sender {
    WebKitWebProcessExtension* extension;
    guint64 pageId;
    bool mainFrame;
};

// The origin of the main frame's document, "scheme://host[:port]", or "null" when opaque. It
// is the engine's own `location.origin`, which page scripts cannot change (location and its
// members are unforgeable; window.origin can be overwritten), except that an opaque origin (a
// sandboxed document) stays opaque. No URL text is parsed here: a document URL that a strict
// parser refuses ("%zz" in its fragment) still has its origin.
std::string mainFrameOrigin(JSCContext* context) {
    const JsValue global(jsc_context_get_global_object(context));
    const JsValue windowOrigin(jsc_value_object_get_property(global.get(), "origin"));
    const GCharPtr opaque(jsc_value_to_string(windowOrigin.get()));
    const JsValue location(jsc_value_object_get_property(global.get(), "location"));
    const JsValue origin(jsc_value_object_get_property(location.get(), "origin"));
    const GCharPtr text(jsc_value_is_string(origin.get()) ? jsc_value_to_string(origin.get())
                                                          : nullptr);
    if (!opaque || std::string_view(opaque.get()) == "null" || !text)
        return "null";
    return text.get();
}

// The app's own content: scheme "tavu" and host "localhost"; the port does not count.
bool isAppOrigin(std::string_view origin) {
    const auto url = Url::parse(origin);
    return url && url->scheme() == "tavu" && url->host() == "localhost";
}

void postMessage(JSCValue* body, Sender* sender) {
    if (!sender->mainFrame)
        return;
    WebKitWebPage* page = webkit_web_process_extension_get_page(sender->extension, sender->pageId);
    JSCContext* context = jsc_context_get_current();
    if (!page || !context)
        return;
    const std::string origin = mainFrameOrigin(context);
    if (!isAppOrigin(origin))
        return;
    const GCharPtr json(body ? jsc_value_to_json(body, 0) : nullptr);
    // A value that cannot be written as JSON travels as "" and is ignored by the app.
    GVariant* parameters =
        g_variant_new("(bsbs)", TRUE, origin.c_str(), json != nullptr, json ? json.get() : "");
    webkit_web_page_send_message_to_view(page, webkit_user_message_new(kMessageName, parameters),
                                         nullptr, nullptr, nullptr);
}

void defineHandler(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame,
                   WebKitWebProcessExtension* extension) {
    const GObjectPtr<JSCContext> context(
        webkit_frame_get_js_context_for_script_world(frame, world));
    auto* sender = new Sender{extension, webkit_web_page_get_id(page),
                              webkit_frame_is_main_frame(frame) != FALSE};
    const JsValue post(jsc_value_new_function(
        context.get(), "postMessage", G_CALLBACK(postMessage), sender,
        [](gpointer data) { delete static_cast<Sender*>(data); }, G_TYPE_NONE, 1, JSC_TYPE_VALUE));
    const JsValue handler(jsc_value_new_object(context.get(), nullptr, nullptr));
    jsc_value_object_set_property(handler.get(), "postMessage", post.get());
    const JsValue handlers(jsc_value_new_object(context.get(), nullptr, nullptr));
    jsc_value_object_set_property(handlers.get(), "tavu", handler.get());
    const JsValue webkit(jsc_value_new_object(context.get(), nullptr, nullptr));
    jsc_value_object_set_property(webkit.get(), "messageHandlers", handlers.get());
    const JsValue global(jsc_context_get_global_object(context.get()));
    jsc_value_object_define_property_data(global.get(), "webkit", JSC_VALUE_PROPERTY_CONFIGURABLE,
                                          webkit.get());
}

} // namespace
} // namespace tavu

extern "C" G_MODULE_EXPORT void
webkit_web_process_extension_initialize(WebKitWebProcessExtension* extension) {
    // The extension lives as long as the web process.
    tavu::connectSignal(webkit_script_world_get_default(), "window-object-cleared",
                        &tavu::defineHandler, extension);
}
