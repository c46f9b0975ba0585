#include "schedule_day.h"

#include "json_object.h"

#include <limits>

#include <nlohmann/json.hpp>

namespace tavu {
namespace {

using nlohmann::json;

// Reads a snapshot's text as it is scanned, keeping only the day's fields. Depth counts the
// containers open: 1 inside the snapshot, 2 inside its "sessions" array, 3 inside a session.
class DayReader final : public nlohmann::json_sax<json> {
  public:
    ScheduleDay day;

    bool null() override { return scalar(); }
    bool boolean(bool value) override {
        if (depth_ == 1 && field_ == Field::LoggedIn)
            day.loggedIn = value;
        return scalar();
    }
    bool number_integer(number_integer_t value) override {
        return number(double(value), std::int64_t{value});
    }
    bool number_unsigned(number_unsigned_t value) override {
        constexpr auto largest = std::uint64_t(std::numeric_limits<std::int64_t>::max());
        return number(double(value),
                      value <= largest ? std::optional(std::int64_t(value)) : std::nullopt);
    }
    bool number_float(number_float_t value, const string_t& /*text*/) override {
        return number(value, std::nullopt);
    }
    bool string(string_t& value) override {
        if (depth_ == 1 && field_ == Field::Date)
            day.date = std::move(value);
        else if (inSession())
            if (auto* text = sessionText())
                *text = std::move(value);
        return scalar();
    }
    bool binary(binary_t& /*value*/) override { return scalar(); }

    bool start_object(std::size_t /*elements*/) override {
        if (inSessions_ && depth_ == 2)
            day.sessions->emplace_back();
        return enter();
    }
    bool end_object() override {
        --depth_;
        return true;
    }
    bool start_array(std::size_t /*elements*/) override {
        if (depth_ == 0)
            return false; // the snapshot is an object
        if (depth_ == 1 && field_ == Field::Sessions) {
            day.sessions.emplace();
            inSessions_ = true;
            unusable_ = false;
        } else if (inSessions_ && depth_ == 2) {
            unusable_ = true; // an element that is no object
        }
        return enter();
    }
    bool end_array() override {
        --depth_;
        if (inSessions_ && depth_ == 1) {
            inSessions_ = false;
            if (unusable_)
                day.sessions.reset();
        }
        return true;
    }
    bool key(string_t& name) override {
        if (depth_ == 1) {
            field_ = fieldNamed(name);
            forget(field_);
        } else if (inSession()) {
            sessionText_ = textNamed(name);
            sessionEpoch_ = epochNamed(name);
            if (auto* text = sessionText())
                text->reset();
            if (auto* epoch = sessionEpoch())
                epoch->reset();
        }
        return true;
    }
    bool parse_error(std::size_t /*position*/, const std::string& /*token*/,
                     const nlohmann::detail::exception& /*error*/) override {
        return false;
    }

  private:
    enum class Field { Date, LoggedIn, Count, Sessions, Other };
    using Text = std::optional<std::string> ScheduledSession::*;
    using Epoch = std::optional<double> ScheduledSession::*;

    static Field fieldNamed(std::string_view name) {
        return name == "date"       ? Field::Date
               : name == "loggedIn" ? Field::LoggedIn
               : name == "count"    ? Field::Count
               : name == "sessions" ? Field::Sessions
                                    : Field::Other;
    }
    static Text textNamed(std::string_view name) {
        return name == "start"  ? &ScheduledSession::start
               : name == "end"  ? &ScheduledSession::end
               : name == "name" ? &ScheduledSession::name
               : name == "id"   ? &ScheduledSession::id
                                : nullptr;
    }
    static Epoch epochNamed(std::string_view name) {
        return name == "startEpoch" ? &ScheduledSession::startEpoch
               : name == "endEpoch" ? &ScheduledSession::endEpoch
                                    : nullptr;
    }

    // A key given again replaces what its earlier value set.
    void forget(Field field) {
        switch (field) {
        case Field::Date:
            day.date.reset();
            break;
        case Field::LoggedIn:
            day.loggedIn.reset();
            break;
        case Field::Count:
            day.count.reset();
            break;
        case Field::Sessions:
            day.sessions.reset();
            break;
        case Field::Other:
            break;
        }
    }

    // As deep as any JSON the programs take, no deeper.
    bool enter() { return std::size_t(++depth_) <= kMaxJsonDepth; }

    bool inSession() const { return inSessions_ && depth_ == 3; }
    // The field of the session being read that the last key names, if it is one of the day's.
    std::optional<std::string>* sessionText() {
        return sessionText_ ? &(day.sessions->back().*sessionText_) : nullptr;
    }
    std::optional<double>* sessionEpoch() {
        return sessionEpoch_ ? &(day.sessions->back().*sessionEpoch_) : nullptr;
    }

    bool number(double value, std::optional<std::int64_t> integer) {
        if (depth_ == 1 && field_ == Field::Count)
            day.count = integer;
        else if (inSession())
            if (auto* epoch = sessionEpoch())
                *epoch = value;
        return scalar();
    }
    // Any value but an object: none stands alone, and none is a session.
    bool scalar() {
        if (inSessions_ && depth_ == 2)
            unusable_ = true;
        return depth_ > 0;
    }

    int depth_ = 0;
    Field field_ = Field::Other;
    Text sessionText_ = nullptr;
    Epoch sessionEpoch_ = nullptr;
    bool inSessions_ = false;
    bool unusable_ = false;
};

} // namespace

std::optional<ScheduleDay> ScheduleDay::parse(std::string_view text) {
    DayReader reader;
    if (holdsNul(text) || !json::sax_parse(text, &reader))
        return std::nullopt;
    return std::move(reader.day);
}

ScheduleDay ScheduleDay::of(const json& value) {
    if (!value.is_object())
        return {};
    // A document built in code may hold bytes that are no UTF-8 (a parsed one cannot): they
    // become U+FFFD, as the texts shown replace them anyway.
    const auto text = value.dump(-1, ' ', false, json::error_handler_t::replace);
    return parse(text).value_or(ScheduleDay{});
}

std::ostream& operator<<(std::ostream& out, const SharedDay& shared) {
    const ScheduleDay& day = *shared;
    json sessions = json::array();
    if (day.sessions)
        for (const auto& session : *day.sessions)
            sessions.push_back({{"start", session.start.value_or("")},
                                {"name", session.name.value_or("")},
                                {"id", session.id.value_or("")}});
    return out << json{{"date", day.date.value_or("")},
                       {"loggedIn", day.loggedIn.value_or(false)},
                       {"count", day.count.value_or(0)},
                       {"sessions", day.sessions ? sessions : json()}};
}

} // namespace tavu
