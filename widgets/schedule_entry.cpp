#include "schedule_entry.h"

#include <ctime>
#include <limits>

namespace tavu {
namespace lookup {
namespace {

const nlohmann::json* find(const nlohmann::json& object, std::string_view key) {
    if (!object.is_object())
        return nullptr;
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

} // namespace

std::optional<std::string> string(const nlohmann::json& object, std::string_view key) {
    const auto* value = find(object, key);
    if (!value || !value->is_string())
        return std::nullopt;
    return value->get<std::string>();
}

std::optional<bool> boolean(const nlohmann::json& object, std::string_view key) {
    const auto* value = find(object, key);
    if (!value || !value->is_boolean())
        return std::nullopt;
    return value->get<bool>();
}

std::optional<std::int64_t> integer(const nlohmann::json& object, std::string_view key) {
    const auto* value = find(object, key);
    if (!value)
        return std::nullopt;
    if (value->is_number_unsigned()) {
        const auto unsignedValue = value->get<std::uint64_t>();
        if (unsignedValue > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        return static_cast<std::int64_t>(unsignedValue);
    }
    if (value->is_number_integer())
        return value->get<std::int64_t>();
    return std::nullopt;
}

std::optional<double> number(const nlohmann::json& object, std::string_view key) {
    const auto* value = find(object, key);
    if (!value || !value->is_number())
        return std::nullopt;
    return value->get<double>();
}

std::optional<std::vector<nlohmann::json>> objects(const nlohmann::json& object,
                                                   std::string_view key) {
    const auto* value = find(object, key);
    if (!value || !value->is_array())
        return std::nullopt;
    for (const auto& element : *value)
        if (!element.is_object())
            return std::nullopt;
    return std::vector<nlohmann::json>(value->begin(), value->end());
}

} // namespace lookup

std::string localDateText(std::chrono::system_clock::time_point time) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d", &local);
    return text;
}

bool ScheduleEntry::current() const {
    const auto date = lookup::string(snapshot, "date");
    return date && *date == localDateText(std::chrono::system_clock::now());
}

bool ScheduleEntry::loggedIn() const {
    return lookup::boolean(snapshot, "loggedIn").value_or(false);
}

std::vector<nlohmann::json> ScheduleEntry::rows() const {
    if (!current() || !loggedIn())
        return {};
    return lookup::objects(snapshot, "sessions").value_or(std::vector<nlohmann::json>{});
}

std::string ScheduleEntry::headline() const {
    if (!loggedIn())
        return "登录后查看排班";
    if (!current())
        return "打开同步今日排班";
    return "今日预约 " + std::to_string(lookup::integer(snapshot, "count").value_or(0)) + " 位";
}

} // namespace tavu
