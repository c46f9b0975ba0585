// Runs inside the engine's web process. Defines window.webkit.messageHandlers.tavu.postMessage
// natively in every frame, and forwards to the app only what the app's own top-level page
// posts: the sender's origin and the body as JSON text. Messages of any other frame (inner,
// sandboxed, srcdoc, about:blank or data: frames) never leave the web process; the app checks
// the sender once more.
//
// An export's Base64 text (up to 70 MiB) travels beside the JSON instead of inside it: decoded
// here, a slice at a time, by the engine's own Uint8Array.fromBase64 (resources/post_message.js),
// when the text is Base64 the app's decoder takes, into a memory file whose descriptor is attached
// to the message, with "base64" left empty in the JSON. The app then neither parses, copies nor
// decodes the text; it writes the bytes. Any other text travels inside the JSON, and the app
// answers it as ever.
#include "gobject_ptr.h"
#include "signal_connections.h"
#include "unique_handle.h"
#include "url.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gio/gunixfdlist.h>
#include <sys/mman.h>
#include <webkit/webkit-web-process-extension.h>

extern "C" void tavu_webext_resources_register_resource(void);

namespace tavu {
namespace {

constexpr char kMessageName[] = "tavu";

using JsValue = GObjectPtr<JSCValue>;

// What the native sender of a frame knows. It holds no script object: a value held from native
// code is a root of the page's heap, and one that leads back to the sender (through the page's
// global object) would keep every page ever shown alive for the life of the web process.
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

bool isAppOrigin(std::string_view origin) {
    const auto url = Url::parse(origin);
    return url && tavu::isAppOrigin(url->scheme(), url->host());
}

bool isText(JSCValue* object, const char* name, const char* text = nullptr) {
    const JsValue value(jsc_value_object_get_property(object, name));
    if (!jsc_value_is_string(value.get()))
        return false;
    if (!text)
        return true;
    const GCharPtr content(jsc_value_to_string(value.get()));
    return content && std::string_view(content.get()) == text;
}

// Where the decoder's slices go: a memory file, while the decoding runs.
struct Sink {
    int file = -1; // -1 once the decoding is over (the write function may live on until a GC)
    bool failed = false;
};

void writeSlice(JSCValue* bytes, Sink* sink) {
    if (sink->file < 0 || sink->failed || !jsc_value_is_typed_array(bytes)) {
        sink->failed = true;
        return;
    }
    gsize size = 0;
    const auto* data = static_cast<const char*>(jsc_value_typed_array_get_data(bytes, &size));
    while (size > 0) {
        const ssize_t written = ::write(sink->file, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            sink->failed = true;
            return;
        }
        data += written;
        size -= static_cast<gsize>(written);
    }
}

// A memory file holding the bytes of `text` (a string of the page), decoded and written a slice
// at a time. Empty when the text is no Base64 the app takes or the file cannot be made.
UniqueFd decodedText(JSCContext* context, JSCValue* decode, JSCValue* text) {
    UniqueFd file(memfd_create("tavu-export", MFD_CLOEXEC));
    if (!file)
        return {};
    auto* sink = new Sink{file.get()};
    // The function owns the sink; it is held here until the decoding is over.
    const JsValue write(jsc_value_new_function(context, "write", G_CALLBACK(writeSlice), sink,
                                               deleteAs<Sink>, G_TYPE_NONE, 1, JSC_TYPE_VALUE));
    const JsValue whole(jsc_value_function_call(decode, JSC_TYPE_VALUE, text, JSC_TYPE_VALUE,
                                                write.get(), G_TYPE_NONE));
    const bool decoded =
        jsc_value_is_boolean(whole.get()) && jsc_value_to_boolean(whole.get()) && !sink->failed;
    sink->file = -1;
    return decoded ? std::move(file) : UniqueFd();
}

// For an export (a plain object whose "action" is "export" and whose "base64" is a Base64
// text): the JSON of its other fields with "base64" empty, and the text's bytes in a memory file.
std::optional<std::pair<std::string, UniqueFd>> exportBeside(JSCContext* context, JSCValue* decode,
                                                             JSCValue* body) {
    if (!body || !jsc_value_is_object(body) || jsc_value_object_has_property(body, "toJSON") ||
        !isText(body, "action", "export") || !isText(body, "base64"))
        return std::nullopt;
    const JsValue text(jsc_value_object_get_property(body, "base64"));
    UniqueFd file = decode ? decodedText(context, decode, text.get()) : UniqueFd();
    if (!file)
        return std::nullopt;
    const JsValue fields(jsc_value_new_object(context, nullptr, nullptr));
    const UniquePtr<char*, g_strfreev> names(jsc_value_object_enumerate_properties(body));
    for (char** name = names.get(); name && *name; ++name) {
        const JsValue value(jsc_value_object_get_property(body, *name));
        jsc_value_object_set_property(fields.get(), *name, value.get());
    }
    const JsValue empty(jsc_value_new_string(context, ""));
    jsc_value_object_set_property(fields.get(), "base64", empty.get());
    const GCharPtr json(jsc_value_to_json(fields.get(), 0));
    if (!json)
        return std::nullopt;
    return std::pair(std::string(json.get()), std::move(file));
}

// A burst of messages (a script posting many in one turn) travels together: the first
// kSentAtOnce messages of a turn of the web process's main loop are sent as they come, the
// rest wait for the end of the turn and go to the app as one message of the form a(bsbs), in
// order. The app then neither receives nor wakes for each of them. A message sent on its own
// (an export with its bytes) first sends those waiting.
class Burst {
  public:
    static constexpr int kSentAtOnce = 32;

    void send(WebKitWebPage* page, GVariant* parameters, GUnixFDList* files = nullptr) {
        const guint64 id = webkit_web_page_get_id(page);
        if (files || (waiting_.empty() && sentThisTurn_ < kSentAtOnce)) {
            sendWaiting();
            ++sentThisTurn_;
            webkit_web_page_send_message_to_view(
                page, webkit_user_message_new_with_fd_list(kMessageName, parameters, files),
                nullptr, nullptr, nullptr);
        } else {
            if (waiting_.empty() || waiting_.back().first != id)
                waiting_.emplace_back(id, std::vector<VariantPtr>());
            waiting_.back().second.emplace_back(g_variant_ref_sink(parameters));
        }
        if (!endOfTurn_)
            endOfTurn_ = g_idle_add_full(G_PRIORITY_HIGH_IDLE, &Burst::turnEnded, this, nullptr);
    }

    WebKitWebProcessExtension* extension = nullptr;

  private:
    static gboolean turnEnded(gpointer self) {
        auto* burst = static_cast<Burst*>(self);
        burst->endOfTurn_ = 0;
        burst->sentThisTurn_ = 0;
        burst->sendWaiting();
        return G_SOURCE_REMOVE;
    }

    // The waiting messages, each page's in one message (a page gone meanwhile gets none).
    void sendWaiting() {
        for (auto& [id, messages] : std::exchange(waiting_, {})) {
            WebKitWebPage* page = webkit_web_process_extension_get_page(extension, id);
            if (!page)
                continue;
            GVariantBuilder all;
            g_variant_builder_init(&all, G_VARIANT_TYPE("a(bsbs)"));
            for (const auto& message : messages)
                g_variant_builder_add_value(&all, message.get());
            webkit_web_page_send_message_to_view(
                page, webkit_user_message_new(kMessageName, g_variant_new("(a(bsbs))", &all)),
                nullptr, nullptr, nullptr);
        }
    }

    std::vector<std::pair<guint64, std::vector<VariantPtr>>> waiting_;
    int sentThisTurn_ = 0;
    guint endOfTurn_ = 0;
};

// The web process's one burst: it lives as long as the process.
Burst& burst() {
    static Burst* const one = new Burst();
    return *one;
}

// The page's postMessage(body), with `decode` (resources/post_message.js): (text) -> the bytes
// of a Base64 text as a Uint8Array, else null; not a function when the engine cannot decode.
void postMessage(JSCValue* body, JSCValue* decode, Sender* sender) {
    if (!sender->mainFrame)
        return;
    WebKitWebPage* page = webkit_web_process_extension_get_page(sender->extension, sender->pageId);
    JSCContext* context = jsc_context_get_current();
    if (!page || !context)
        return;
    const std::string origin = mainFrameOrigin(context);
    if (!isAppOrigin(origin))
        return;
    if (!decode || !jsc_value_is_function(decode))
        decode = nullptr;
    if (auto beside = exportBeside(context, decode, body)) {
        const GObjectPtr<GUnixFDList> files(g_unix_fd_list_new());
        if (g_unix_fd_list_append(files.get(), beside->second.get(), nullptr) == 0) {
            burst().send(page,
                         g_variant_new("(bsbs)", TRUE, origin.c_str(), TRUE, beside->first.c_str()),
                         files.get());
            return;
        }
    }
    const GCharPtr json(body ? jsc_value_to_json(body, 0) : nullptr);
    // A value that cannot be written as JSON travels as "" and is ignored by the app.
    burst().send(page, g_variant_new("(bsbs)", TRUE, origin.c_str(), json != nullptr,
                                     json ? json.get() : ""));
}

// The frame's postMessage: resources/post_message.js made with the native sender `send`, or
// `send` itself (which then decodes nothing) should that script fail.
JsValue pagePostMessage(JSCContext* context, JSCValue* send) {
    const UniquePtr<GBytes, g_bytes_unref> script(g_resources_lookup_data(
        "/app/tavu/webext/post_message.js", G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr));
    gsize size = 0;
    const auto* text =
        script ? static_cast<const char*>(g_bytes_get_data(script.get(), &size)) : nullptr;
    const JsValue make(text ? jsc_context_evaluate(context, text, static_cast<gssize>(size))
                            : nullptr);
    if (make && jsc_value_is_function(make.get())) {
        JsValue post(jsc_value_function_call(make.get(), JSC_TYPE_VALUE, send, G_TYPE_NONE));
        if (post && jsc_value_is_function(post.get()))
            return post;
    }
    return JsValue(JSC_VALUE(g_object_ref(send)));
}

void defineHandler(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame,
                   WebKitWebProcessExtension* extension) {
    const GObjectPtr<JSCContext> context(
        webkit_frame_get_js_context_for_script_world(frame, world));
    auto* sender = new Sender{extension, webkit_web_page_get_id(page),
                              webkit_frame_is_main_frame(frame) != FALSE};
    const JsValue send(jsc_value_new_function(context.get(), "postMessage", G_CALLBACK(postMessage),
                                              sender, deleteAs<Sender>, G_TYPE_NONE, 2,
                                              JSC_TYPE_VALUE, JSC_TYPE_VALUE));
    const JsValue post = pagePostMessage(context.get(), send.get());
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
    // The extension lives as long as the web process: so do its resources and its handler.
    tavu_webext_resources_register_resource();
    tavu::burst().extension = extension;
    tavu::connectSignal(webkit_script_world_get_default(), "window-object-cleared",
                        &tavu::defineHandler, extension);
}
