#pragma once

#include "background_queue.h"
#include "bridge.h"
#include "preferences.h"
#include "store_writer.h"
#include "unique_handle.h"

#include <deque>
#include <functional>
#include <memory>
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

    PageBridge(Preferences& preferences, const StoreWriter& store)
        : preferences_(preferences), store_(store) {}

    // The stored server address and the published session's token for it ("" without one).
    struct Session {
        std::string server;
        std::string token;
    };
    Session storedSession() const;

    // Puts the bridge, built with the stored session, in place of every user script: the next
    // page loaded sees it before its own scripts run. A bridge the same as the one in place
    // stays: the web process is not sent the same script again at every navigation.
    void install(WebKitUserContentManager* userContent);

    // A message of the handler (named kMessageHandler): what it asks for, and an export's bytes
    // when the web process sent them beside it.
    struct Message {
        BridgeAction action;
        UniqueFd beside;
        // For a publish decided off the main loop: what it asks of the store, already checked.
        std::optional<StoreWriter::Checked> checked;
    };

    // Runs `script` in the page of `view`, if there is one; its result is not waited for.
    static void run(WebKitWebView* view, std::string_view script);

  private:
    Preferences& preferences_;
    const StoreWriter& store_;
    std::string installed_; // the script in place
};

// The page's messages to the handler, decided (decideMessage) and handed on in the order they
// came. The JSON of a large one, of every publish for the widgets (whose snapshot is then
// checked there too) and of a burst (the messages the web process sends together) is parsed on
// a worker, so that the window never stops for it; the messages after it wait for their turn.
// Decided messages are handed on a few milliseconds' worth per turn of the main loop. A message
// of another form is dropped (logged).
class PageMessages {
  public:
    // From this size of JSON text on, a message is parsed on the worker.
    static constexpr std::size_t kLargeMessage = std::size_t{1} << 20;
    // How the bridge's publishes begin (window.OrvexNative.publishWidget's message as JSON).
    static constexpr std::string_view kPublishStart = R"({"action":"widget",)";

    explicit PageMessages(std::function<void(PageBridge::Message&)> handle)
        : handle_(std::move(handle)) {}
    // Messages not yet handed on are dropped; a parse under way is waited for.
    ~PageMessages() { alive_.reset(); }
    PageMessages(const PageMessages&) = delete;
    PageMessages& operator=(const PageMessages&) = delete;

    void receive(WebKitUserMessage* message);

  private:
    struct Waiting {
        bool ready = false; // decided
        std::deque<PageBridge::Message> decided;
        UniqueFd beside; // of a single message, until it is handed on
    };
    void receiveBurst(GVariant* parameters);
    void decideLater(std::shared_ptr<GVariant> parameters, bool burst, UniqueFd beside);
    void handOn();

    std::function<void(PageBridge::Message&)> handle_;
    std::deque<Waiting> waiting_;
    bool handingOn_ = false; // a later turn will hand on what is left
    std::shared_ptr<char> alive_ = std::make_shared<char>();
    BackgroundQueue parser_; // last: it goes first
};

} // namespace tavu
