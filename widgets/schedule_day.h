#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace tavu {

// One session of the day as the cards and reminders read it. A field is empty when the
// snapshot does not give it with the right type ("start", "end", "name", "id" texts; the epochs
// numbers of milliseconds since 1970).
struct ScheduledSession {
    std::optional<std::string> start, end, name, id;
    std::optional<double> startEpoch, endEpoch;
    bool operator==(const ScheduledSession&) const = default;
};

// What the widgets read of a schedule snapshot (a JSON object): its "date" text, its
// "loggedIn" flag, its "count" integer and its "sessions", an array of objects (any other
// element makes the list unusable, as a missing one). Nothing else of the snapshot is kept.
struct ScheduleDay {
    std::optional<std::string> date;
    std::optional<bool> loggedIn;
    std::optional<std::int64_t> count;
    std::optional<std::vector<ScheduledSession>> sessions;
    bool operator==(const ScheduleDay&) const = default;

    // The day a JSON text tells; nullopt for a text that is no JSON object (or holds a NUL
    // byte or nests deeper than kMaxJsonDepth, as parseJsonObject refuses). Read in one pass
    // without building the document: a day of thousands of sessions is a few small records.
    // A key given twice counts with its last value, as in a parsed document.
    static std::optional<ScheduleDay> parse(std::string_view text);
    // The day of a document (an empty day for anything but an object).
    static ScheduleDay of(const nlohmann::json& value);
};

// An immutable day shared by all its copies: the entries of one timeline all show the same
// snapshot, and copying one must not copy the whole day's schedule.
class SharedDay {
  public:
    SharedDay() : day_(empty()) {}
    SharedDay(ScheduleDay day) // NOLINT: implicit on purpose
        : day_(std::make_shared<const ScheduleDay>(std::move(day))) {}
    SharedDay(const nlohmann::json& value) : SharedDay(ScheduleDay::of(value)) {} // NOLINT

    const ScheduleDay& operator*() const { return *day_; }
    const ScheduleDay* operator->() const { return day_.get(); }

    friend bool operator==(const SharedDay& a, const SharedDay& b) {
        return a.day_ == b.day_ || *a.day_ == *b.day_;
    }
    friend std::ostream& operator<<(std::ostream& out, const SharedDay& day);

  private:
    static const std::shared_ptr<const ScheduleDay>& empty() {
        static const auto day = std::make_shared<const ScheduleDay>();
        return day;
    }
    std::shared_ptr<const ScheduleDay> day_;
};

} // namespace tavu
