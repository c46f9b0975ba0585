/*
 * Decides what a card may show of a snapshot. Both rows and headline depend on the sign-in flag
 * and on the snapshot's date, which current() compares with the clock at each call, so an entry
 * kept past midnight loses its rows.
 */
#include "schedule_entry.h"

#include <cmath>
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

std::chrono::system_clock::time_point instantOf(double epochMs) {
    // Floor rather than truncation keeps the remainder between 0 and 1 before 1970 too: -1.5
    // splits into -2 and 0.5.
    const double whole = std::floor(epochMs);
    return std::chrono::system_clock::time_point(
        std::chrono::milliseconds(static_cast<std::int64_t>(whole)) +
        std::chrono::round<std::chrono::system_clock::duration>(
            std::chrono::duration<double, std::milli>(epochMs - whole)));
}

bool ScheduleEntry::current() const {
    // A snapshot without a date is never current: an empty optional equals no text.
    return snapshot->date == localDateText(std::chrono::system_clock::now());
}

bool ScheduleEntry::loggedIn() const {
    return snapshot->loggedIn.value_or(false);
}

std::span<const ScheduledSession> ScheduleEntry::rows() const& {
    if (!current() || !loggedIn() || !snapshot->sessions)
        return {};
    return *snapshot->sessions;
}

std::string ScheduleEntry::headline() const {
    if (!loggedIn())
        return "登录后查看排班";
    if (!current())
        return "打开同步今日排班";
    return "今日预约 " + std::to_string(snapshot->count.value_or(0)) + " 位";
}

} // namespace tavu
