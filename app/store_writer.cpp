#include "store_writer.h"

#include "main_loop.h"
#include "widget_center.h"

#include <algorithm>
#include <array>

namespace tavu {

StoreWriter::StoreWriter(std::function<void(WidgetData::Publication)> written)
    : written_(std::move(written)) {}

StoreWriter::~StoreWriter() = default;

namespace {

// The part of a snapshot the widgets read: its day, count and sessions, and of each session its
// times, name and identifier. Values are kept as they are, whatever their type.
nlohmann::json shownPart(nlohmann::json snapshot) {
    static constexpr std::array kDay{"loggedIn", "date", "count", "sessions"};
    static constexpr std::array kSession{"start", "end", "name", "id", "startEpoch", "endEpoch"};
    const auto keepOnly = [](nlohmann::json& object, const auto& names) {
        for (auto field = object.begin(); field != object.end();)
            field = std::ranges::find(names, field.key()) == names.end() ? object.erase(field)
                                                                         : std::next(field);
    };
    keepOnly(snapshot, kDay);
    if (const auto sessions = snapshot.find("sessions");
        sessions != snapshot.end() && sessions->is_array())
        for (auto& session : *sessions)
            if (session.is_object())
                keepOnly(session, kSession);
    return snapshot;
}

} // namespace

StoreWriter::Checked StoreWriter::check(std::string_view snapshot, std::string_view token,
                                        std::string_view server, bool masked) {
    auto change = WidgetData::change(snapshot, token, server, masked);
    if (auto* session = change ? std::get_if<WidgetData::SignIn>(&*change) : nullptr)
        session->schedule = shownPart(std::move(session->schedule));
    return {std::move(change)};
}

bool StoreWriter::publish(Checked checked) {
    if (!checked.change)
        return false;
    const auto* session = std::get_if<WidgetData::SignIn>(&*checked.change);
    unwritten_ = session ? session->credential : nlohmann::json::object();
    bool queued = false;
    {
        const std::lock_guard lock(mutex_);
        queued = waiting_.has_value();
        waiting_.emplace(++asked_, std::move(*checked.change));
    }
    // A write already queued takes this state instead of the one it was queued for.
    if (!queued)
        worker_.post([this] { writeLatest(); });
    return true;
}

nlohmann::json StoreWriter::credential() const {
    return unwritten_ ? *unwritten_ : WidgetData::read(WidgetData::credentialFile);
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
    // What the store already holds is neither written again nor told to the widgets.
    auto outcome = WidgetData::Publication::Stored;
    if (!WidgetData::holds(latest.second)) {
        outcome = WidgetData::store(latest.second);
        // The widgets are told once the files they will read are durable.
        if (outcome == WidgetData::Publication::Stored)
            WidgetCenter::reloadAllTimelines();
    }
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
