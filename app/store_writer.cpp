#include "store_writer.h"

#include "main_loop.h"
#include "widget_center.h"

namespace tavu {

StoreWriter::StoreWriter(std::function<void(WidgetData::Publication)> written)
    : written_(std::move(written)) {}

StoreWriter::~StoreWriter() = default;

bool StoreWriter::publish(std::string_view snapshot, std::string_view token,
                          std::string_view server, bool masked) {
    auto change = WidgetData::change(snapshot, token, server, masked);
    if (!change)
        return false;
    unwritten_ = *change;
    bool queued = false;
    {
        const std::lock_guard lock(mutex_);
        queued = waiting_.has_value();
        waiting_.emplace(++asked_, std::move(*change));
    }
    // A write already queued takes this state instead of the one it was queued for.
    if (!queued)
        worker_.post([this] { writeLatest(); });
    return true;
}

nlohmann::json StoreWriter::credential() const {
    if (!unwritten_)
        return WidgetData::read(WidgetData::credentialFile);
    if (const auto* session = std::get_if<WidgetData::SignIn>(&*unwritten_))
        return session->credential;
    return nlohmann::json::object();
}

// On the worker. The latest state is taken once the lock is held: what was asked for while
// waiting for it is written in the same turn.
void StoreWriter::writeLatest() {
    WidgetData::container(); // it must exist before it can be locked
    const WidgetData::Lock hold(kLockWait);
    std::pair<std::uint64_t, WidgetData::Change> latest;
    {
        const std::lock_guard lock(mutex_);
        if (!waiting_)
            return;
        latest = std::move(*waiting_);
        waiting_.reset();
    }
    const auto outcome = WidgetData::store(latest.second);
    // The widgets are told once the files they will read are durable.
    if (outcome == WidgetData::Publication::Stored)
        WidgetCenter::reloadAllTimelines();
    runLater([alive = std::weak_ptr(alive_), this, change = latest.first, outcome] {
        if (!alive.expired())
            written(change, outcome);
    });
}

void StoreWriter::written(std::uint64_t change, WidgetData::Publication outcome) {
    if (change == asked_)
        unwritten_.reset();
    written_(outcome);
}

} // namespace tavu
