// Runs inside the engine's web process. Defines window.webkit.messageHandlers.tavu.postMessage
// natively in every frame and forwards each message to the app with what the app must check:
// whether the sender is the main frame, the sender's origin, and the body as JSON text.
#include <string>

#include <webkit/webkit-web-process-extension.h>

namespace {

constexpr char kMessageName[] = "tavu";

struct Sender {
    WebKitWebProcessExtension* extension;
    guint64 pageId;
    WebKitFrame* frame; // a strong reference
    bool mainFrame;
    ~Sender() { g_object_unref(frame); }
};

// The security origin of the document that is running: "scheme://host[:port]", or "null"
// for an opaque origin (a sandboxed or srcdoc frame).
std::string currentOrigin(JSCContext* context, const Sender& sender) {
    JSCValue* global = jsc_context_get_global_object(context);
    JSCValue* origin = jsc_value_object_get_property(global, "origin");
    char* text = jsc_value_to_string(origin);
    std::string result = text ? text : "null";
    g_free(text);
    g_object_unref(origin);
    g_object_unref(global);
    // The main frame's origin is taken from its URL, which page scripts cannot change
    // (window.origin can be overwritten); an opaque origin stays opaque.
    if (sender.mainFrame && result != "null") {
        const char* uri = webkit_frame_get_uri(sender.frame);
        GUri* parsed = uri ? g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr) : nullptr;
        result = "null";
        if (parsed) {
            const char* host = g_uri_get_host(parsed);
            result = std::string(g_uri_get_scheme(parsed)) + "://" + (host ? host : "");
            if (g_uri_get_port(parsed) > 0)
                result += ":" + std::to_string(g_uri_get_port(parsed));
            g_uri_unref(parsed);
        }
    }
    return result;
}

void postMessage(JSCValue* body, Sender* sender) {
    WebKitWebPage* page = webkit_web_process_extension_get_page(sender->extension, sender->pageId);
    if (!page)
        return;
    JSCContext* context = jsc_context_get_current();
    char* json = body ? jsc_value_to_json(body, 0) : nullptr;
    // A value that cannot be written as JSON travels as "" and is ignored by the app.
    GVariant* parameters =
        g_variant_new("(bsbs)", sender->mainFrame, currentOrigin(context, *sender).c_str(),
                      json != nullptr, json ? json : "");
    g_free(json);
    webkit_web_page_send_message_to_view(page, webkit_user_message_new(kMessageName, parameters),
                                         nullptr, nullptr, nullptr);
}

void defineHandler(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame,
                   WebKitWebProcessExtension* extension) {
    JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
    auto* sender = new Sender{extension, webkit_web_page_get_id(page),
                              static_cast<WebKitFrame*>(g_object_ref(frame)),
                              webkit_frame_is_main_frame(frame) != FALSE};
    JSCValue* post = jsc_value_new_function(
        context, "postMessage", G_CALLBACK(postMessage), sender,
        [](gpointer data) { delete static_cast<Sender*>(data); }, G_TYPE_NONE, 1, JSC_TYPE_VALUE);
    JSCValue* handler = jsc_value_new_object(context, nullptr, nullptr);
    jsc_value_object_set_property(handler, "postMessage", post);
    JSCValue* handlers = jsc_value_new_object(context, nullptr, nullptr);
    jsc_value_object_set_property(handlers, "tavu", handler);
    JSCValue* webkit = jsc_value_new_object(context, nullptr, nullptr);
    jsc_value_object_set_property(webkit, "messageHandlers", handlers);
    JSCValue* global = jsc_context_get_global_object(context);
    jsc_value_object_define_property_data(global, "webkit", JSC_VALUE_PROPERTY_CONFIGURABLE,
                                          webkit);
    for (JSCValue* value : {global, webkit, handlers, handler, post})
        g_object_unref(value);
    g_object_unref(context);
}

} // namespace

extern "C" G_MODULE_EXPORT void
webkit_web_process_extension_initialize(WebKitWebProcessExtension* extension) {
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                     G_CALLBACK(defineHandler), extension);
}
