// Page postMessage -> native dispatch, per message: through the app's web process extension
// (frame and origin of the sender, JSON body, the app's message decision) against WebKitGTK's
// own script-message handler doing the same decision, in the same run. Needs an X display:
//   xvfb-run -a build/default/bench/bench_bridge
#include "bridge.h"
#include "workspace_view_controller.h"

#include <chrono>
#include <cstdio>
#include <functional>

namespace {

// One script evaluation posts this many messages, so the cost of the evaluation itself is spread
// over 500 of them.
constexpr int kMessagesPerBatch = 500;
constexpr char kPage[] = "<!doctype html><title>bench</title>";

// Keeps a decision from being optimised away.
volatile std::size_t sink = 0;
// The volatile read and write make each decision's result count as used, so the work being timed
// has to happen.
void keep(const tavu::BridgeAction& action) {
    sink = sink + action.index();
}

// The signal handlers keep a pointer to a Host, so each one lives in a function-local static. The
// counter is never reset; waits are set relative to its current value.
struct Host {
    WebKitWebView* view = nullptr;
    int received = 0;
};

// Tests the condition before blocking, so one that already holds returns at once. The condition
// has to be made true by something the default main context dispatches, since nothing else ends
// the wait.
void runUntil(const std::function<bool()>& done) {
    while (!done())
        g_main_context_iteration(nullptr, TRUE);
}

void serve(WebKitURISchemeRequest* request, gpointer) {
    // The stream reads the static array in place, hence no free function; sizeof minus one leaves
    // out the terminating null. The request holds its own reference to the stream, so ours is
    // dropped afterwards.
    GInputStream* stream = g_memory_input_stream_new_from_data(kPage, sizeof kPage - 1, nullptr);
    webkit_uri_scheme_request_finish(request, stream, sizeof kPage - 1, "text/html");
    g_object_unref(stream);
}

WebKitWebView* newView(bool withExtension) {
    WebKitWebContext* context = webkit_web_context_new();
    webkit_web_context_register_uri_scheme(context, "tavu", serve, nullptr, nullptr);
    if (withExtension) {
        const auto directory = tavu::WorkspaceViewController::defaultExtensionDirectory();
        webkit_web_context_set_web_process_extensions_directory(context, directory->c_str());
    }
    // The web context can only be given at construction, so the scheme and the extension directory
    // are set on it first.
    auto* view =
        WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr));
    GtkWindow* window = GTK_WINDOW(gtk_window_new());
    gtk_window_set_child(window, GTK_WIDGET(view));
    gtk_window_present(window);
    bool loaded = false;
    g_signal_connect(view, "load-changed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, bool* loaded) {
                         *loaded = *loaded || event == WEBKIT_LOAD_FINISHED;
                     }),
                     &loaded);
    webkit_web_view_load_uri(view, "tavu://localhost/index.html");
    runUntil([&] { return loaded; });
    return view;
}

Host& extensionHost() {
    static Host host = [] {
        Host made{newView(true)};
        return made;
    }();
    // Connected only after the static host exists, because the handler is given its final address;
    // the static flag keeps a second call from connecting twice and counting each message double.
    static bool connected = [] {
        constexpr auto onMessage =
            +[](WebKitWebView*, WebKitUserMessage* message, Host* host) -> gboolean {
            gboolean main = FALSE;
            gboolean converted = FALSE;
            const char* origin = nullptr;
            const char* body = nullptr;
            // The & in the format borrows the strings from the message's parameters: they are not
            // freed and are used only within this handler.
            g_variant_get(webkit_user_message_get_parameters(message), "(b&sb&s)", &main, &origin,
                          &converted, &body);
            keep(tavu::decideMessage({main != FALSE, "tavu", "localhost"}, body));
            ++host->received;
            // TRUE tells WebKit the message was handled here.
            return TRUE;
        };
        g_signal_connect(host.view, "user-message-received", G_CALLBACK(onMessage), &host);
        return true;
    }();
    (void)connected;
    return host;
}

Host& plainHost() {
    static Host host = [] {
        Host made{newView(false)};
        return made;
    }();
    static bool connected = [] {
        WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(host.view);
        webkit_user_content_manager_register_script_message_handler(manager, "plain", nullptr);
        g_signal_connect(manager, "script-message-received::plain",
                         G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value, Host* host) {
                             // Serialising to JSON belongs to the measured cost, as the decision
                             // takes a JSON body on both paths. The string is ours to free.
                             char* body = jsc_value_to_json(value, 0);
                             keep(tavu::decideMessage({true, "tavu", "localhost"}, body));
                             g_free(body);
                             ++host->received;
                         }),
                         &host);
        return true;
    }();
    (void)connected;
    // The page must see the handler registered after its load.
    return host;
}

void postBatch(Host& host, const char* handler) {
    const std::string script = std::string("for (let i = 0; i < ") +
                               std::to_string(kMessagesPerBatch) +
                               "; ++i) window.webkit.messageHandlers." + handler +
                               ".postMessage({action:'widget', snapshot:'{}', token:'t' + i, "
                               "server:'https://studio.example', masked:true});";
    // Taken before the script runs: after a warm-up of 2000 messages, the next batch waits for
    // 2500.
    const int target = host.received + kMessagesPerBatch;
    webkit_web_view_evaluate_javascript(host.view, script.c_str(), -1, nullptr, nullptr, nullptr,
                                        nullptr, nullptr);
    runUntil([&] { return host.received >= target; });
}

void reloadForHandler(Host& host) {
    // The page sees a handler registered after its load only once it reloads.
    bool loaded = false;
    constexpr auto onLoad = +[](WebKitWebView*, WebKitLoadEvent event, bool* loaded) {
        *loaded = *loaded || event == WEBKIT_LOAD_FINISHED;
    };
    // Connected before the reload starts, so its finish cannot be missed.
    const gulong id = g_signal_connect(host.view, "load-changed", G_CALLBACK(onLoad), &loaded);
    webkit_web_view_reload(host.view);
    runUntil([&] { return loaded; });
    // The handler points at a local variable, so it must go before this function returns.
    g_signal_handler_disconnect(host.view, id);
}

// Microseconds per message over `batches` batches.
double measure(Host& host, const char* handler, int batches) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < batches; ++i)
        postBatch(host, handler);
    const std::chrono::duration<double, std::micro> elapsed =
        std::chrono::steady_clock::now() - start;
    // Ten batches are 5000 messages, so 50000 microseconds elapsed would give 10 per message.
    return elapsed.count() / (batches * kMessagesPerBatch);
}

} // namespace

// The engine needs its main loop on the main thread, so this times by hand, alternating the two
// paths in rounds so that both see the same machine load.
int main() {
    gtk_init();
    Host& plain = plainHost();
    reloadForHandler(plain);
    Host& extension = extensionHost();
    // The warm-up results are discarded.
    measure(plain, "plain", 4); // warm up
    measure(extension, "tavu", 4);
    double plainTotal = 0;
    double extensionTotal = 0;
    constexpr int kRounds = 10;
    // Ten rounds of ten batches make 50000 timed messages for each path.
    for (int round = 0; round < kRounds; ++round) {
        plainTotal += measure(plain, "plain", 10);
        extensionTotal += measure(extension, "tavu", 10);
    }
    std::printf("plain script-message handler   %8.2f us/message\n", plainTotal / kRounds);
    std::printf("web process extension          %8.2f us/message\n", extensionTotal / kRounds);
    // The round count cancels out, so the totals suffice; above 1, the extension path is the
    // slower.
    std::printf("ratio                          %8.2f\n", extensionTotal / plainTotal);
    return 0;
}
