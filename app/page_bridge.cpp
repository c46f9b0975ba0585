#include "page_bridge.h"

#include "gobject_ptr.h"
#include "main_loop.h"
#include "page_scripts.h"
#include "server_configuration.h"

#include <chrono>

#include <gio/gunixfdlist.h>

namespace tavu {

PageBridge::Session PageBridge::storedSession() const {
    std::string server = preferences_.text(preference::serverUrl);
    std::string token = sessionTokenFor(store_.credential(), server);
    return {std::move(server), std::move(token)};
}

void PageBridge::install(WebKitUserContentManager* userContent) {
    const Session session = storedSession();
    std::string script = bridgeScript(session.server, session.token);
    if (script == installed_)
        return;
    webkit_user_content_manager_remove_all_scripts(userContent);
    const UniquePtr<WebKitUserScript, webkit_user_script_unref> userScript(
        webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
    webkit_user_content_manager_add_script(userContent, userScript.get());
    installed_ = std::move(script);
}

namespace {

// What a message of the form (main frame, origin, converted, JSON body) asks for; on any thread.
BridgeAction decided(GVariant* parameters) {
    gboolean mainFrame = FALSE;
    gboolean converted = FALSE;
    const char* origin = nullptr;
    const char* body = nullptr;
    g_variant_get(parameters, "(b&sb&s)", &mainFrame, &origin, &converted, &body);
    BridgeAction action =
        decideMessage(MessageSender::from(mainFrame != FALSE, origin),
                      converted ? std::optional<std::string_view>(body) : std::nullopt);
    if (std::holds_alternative<bridge::Ignore>(action))
        g_debug("a page message is ignored: %s frame of %s, %s", mainFrame ? "main" : "inner",
                origin, converted ? "not a message the app takes" : "no JSON value");
    return action;
}

// A message decided off the main loop: a publish's change is checked there too.
PageBridge::Message decidedWithCheck(GVariant* parameters) {
    PageBridge::Message decision{decided(parameters), UniqueFd(), std::nullopt};
    if (const auto* publish = std::get_if<bridge::Publish>(&decision.action))
        decision.checked =
            StoreWriter::check(publish->snapshot, publish->token, publish->server, publish->masked);
    return decision;
}

// How long the messages handed on in one turn of the main loop may take, at most about.
constexpr auto kTurn = std::chrono::milliseconds(4);

} // namespace

void PageMessages::receive(WebKitUserMessage* message) {
    GVariant* parameters = webkit_user_message_get_parameters(message);
    if (parameters && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(a(bsbs))"))) {
        receiveBurst(parameters);
        return;
    }
    if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(bsbs)"))) {
        g_debug("a page message of an unknown form is ignored");
        return;
    }
    // An export's bytes come beside the message (see the web process extension).
    UniqueFd beside;
    GUnixFDList* files = webkit_user_message_get_fd_list(message);
    if (files && g_unix_fd_list_get_length(files) == 1)
        beside = UniqueFd(g_unix_fd_list_get(files, 0, nullptr));
    const VariantPtr body(g_variant_get_child_value(parameters, 3));
    gsize length = 0;
    const char* chars = g_variant_get_string(body.get(), &length);
    const std::string_view text(chars, length);

    if (length < kLargeMessage && !text.starts_with(kPublishStart)) {
        PageBridge::Message decision{decided(parameters), std::move(beside), std::nullopt};
        if (waiting_.empty()) {
            handle_(decision);
            return;
        }
        Waiting one;
        one.decided.push_back(std::move(decision));
        one.ready = true;
        waiting_.push_back(std::move(one));
        return;
    }
    decideLater(std::shared_ptr<GVariant>(g_variant_ref(parameters), g_variant_unref), false,
                std::move(beside));
}

// The messages of a burst, in order, decided together on the worker.
void PageMessages::receiveBurst(GVariant* parameters) {
    decideLater(
        std::shared_ptr<GVariant>(g_variant_get_child_value(parameters, 0), g_variant_unref), true,
        UniqueFd());
}

void PageMessages::decideLater(std::shared_ptr<GVariant> parameters, bool burst, UniqueFd beside) {
    waiting_.push_back({});
    waiting_.back().beside = std::move(beside);
    parser_.post([this, alive = std::weak_ptr(alive_), parameters = std::move(parameters), burst] {
        if (alive.expired())
            return; // the window went: no one waits for it
        auto decisions = std::make_shared<std::deque<PageBridge::Message>>();
        if (!burst)
            decisions->push_back(decidedWithCheck(parameters.get()));
        else
            for (gsize i = 0, count = g_variant_n_children(parameters.get()); i < count; ++i) {
                const VariantPtr one(g_variant_get_child_value(parameters.get(), i));
                decisions->push_back(decidedWithCheck(one.get()));
            }
        runLater([this, alive, decisions = std::move(decisions)] {
            if (alive.expired())
                return;
            // Parses end in the order they were asked for: this is the first undecided one.
            for (auto& waiting : waiting_)
                if (!waiting.ready) {
                    waiting.decided = std::move(*decisions);
                    waiting.ready = true;
                    break;
                }
            handOn();
        });
    });
}

void PageMessages::handOn() {
    const auto end = std::chrono::steady_clock::now() + kTurn;
    while (!waiting_.empty() && waiting_.front().ready) {
        auto& front = waiting_.front();
        if (front.decided.empty()) {
            waiting_.pop_front();
            continue;
        }
        if (std::chrono::steady_clock::now() >= end) {
            // The rest in a later turn: the window is drawn and answers meanwhile.
            if (!handingOn_) {
                handingOn_ = true;
                runLater(
                    [this, alive = std::weak_ptr(alive_)] {
                        if (alive.expired())
                            return;
                        handingOn_ = false;
                        handOn();
                    },
                    Turn::afterDrawing);
            }
            return;
        }
        // A handler may run the main loop (a dialog): the queue is consistent before it runs.
        PageBridge::Message message = std::move(front.decided.front());
        front.decided.pop_front();
        if (front.beside)
            message.beside = std::move(front.beside);
        handle_(message);
    }
}

void PageBridge::run(WebKitWebView* view, std::string_view script) {
    if (view)
        webkit_web_view_evaluate_javascript(view, script.data(), static_cast<gssize>(script.size()),
                                            nullptr, nullptr, nullptr, nullptr, nullptr);
}

} // namespace tavu
