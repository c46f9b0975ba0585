#pragma once

#include "background_queue.h"
#include "widget_data.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tavu {

// Puts the page's publishes and the withdrawals of a server change into the shared store
// without the main thread waiting for the disk or the store's lock. Each is checked before it
// is queued, as WidgetData::publish checks it (a refused one changes nothing), and may be
// checked on another thread (`check`), so that the main thread never parses a snapshot. Of a
// snapshot only what the widgets read is kept. The writing is done on a worker, one state at a
// time: the lock, then, unless the store already holds that state, the files (atomic and
// durable) and the widgets' reload marker. When writes queue up only the latest state is written
// — a later publish replaces an earlier one, a withdrawal replaces both — as no one could read
// those in between. Each write's outcome reaches `written` on the main loop, in order.
class StoreWriter {
  public:
    // How long the worker waits for the lock another process holds before it writes anyway.
    static constexpr std::chrono::milliseconds kLockWait{5000};

    explicit StoreWriter(std::function<void(WidgetData::Publication)> written);
    // Writes the state still waiting (what the user published is not lost at quit), then ends;
    // outcomes not yet heard are dropped.
    ~StoreWriter();
    StoreWriter(const StoreWriter&) = delete;
    StoreWriter& operator=(const StoreWriter&) = delete;

    // A publish checked, on any thread: the change it asks of the store, nullopt when refused.
    struct Checked {
        std::optional<WidgetData::Change> change;
    };
    static Checked check(std::string_view snapshot, std::string_view token, std::string_view server,
                         bool masked);

    // A publish (an empty token withdraws): false when refused, which changes nothing.
    bool publish(Checked checked);
    bool publish(std::string_view snapshot, std::string_view token, std::string_view server,
                 bool masked) {
        return publish(check(snapshot, token, server, masked));
    }
    // Signs the widgets out.
    void withdraw() { publish("{}", "", "", true); }

    // The credential as the store holds it once the writes asked for are done: the one waiting
    // to be written, else the file's (an empty object when signed out).
    nlohmann::json credential() const;

  private:
    void writeLatest();
    void written(std::uint64_t change, WidgetData::Publication outcome);

    std::function<void(WidgetData::Publication)> written_;
    // The main thread's view: the latest change asked for and whether it is written yet.
    std::uint64_t asked_ = 0;
    std::optional<nlohmann::json> unwritten_; // the credential asked for, until it is written

    std::shared_ptr<char> alive_ = std::make_shared<char>();
    std::mutex mutex_;
    // The latest change not yet taken by the worker, numbered by asked_.
    std::optional<std::pair<std::uint64_t, WidgetData::Change>> waiting_; // guarded by mutex_
    BackgroundQueue worker_; // last: it goes first, writing what still waits
};

} // namespace tavu
