#include "schedule_entry.h"

#include <ctime>

namespace tavu {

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
