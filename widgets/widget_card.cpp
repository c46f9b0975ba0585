/*
 * Turns a schedule entry and an instant into a CardLayout: positioned fills, texts and links, with
 * nothing drawn here. WidgetCard::layout fills the card downwards through Stack and upwards from
 * the bottom edge by plain arithmetic, asking small helpers which sessions to list, tag or link.
 * Those session decisions compare against the entry's own date, while the date line and the
 * offline footer follow the current time. darkLayout and redactedLayout take a finished layout and
 * return a changed copy, so they come after it.
 */
#include "widget_card.h"

#include "widget_text.h"

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstring>
#include <ctime>
#include <tuple>

#include "url.h"

namespace tavu {
namespace {

constexpr double kInset = 12;
constexpr double kSpacing = 6;
constexpr double kRowSpacing = 8; // between the parts of a row
constexpr double kHeadlineMinimumScale = 0.75;

// These colours are also lookup keys: darkLayout finds a text's role by exact equality with them.
// A new text colour needs a row in kDark too, or it keeps its light value on the dark card.
constexpr Rgba kHeadlineColor{0.10, 0.20, 0.30};
constexpr Rgba kButtonFill{0.16, 0.42, 0.63};
constexpr Rgba kWhite{1, 1, 1};
constexpr Rgba kSecondary{0.24, 0.24, 0.26, 0.6};
constexpr Rgba kLabel{0, 0, 0};
constexpr Rgba kLink{0.0, 0.48, 1.0};
constexpr double kButtonRadius = 10;

constexpr CardFont kCaption{12, 400};
constexpr CardFont kTimeFont{12, 600};
constexpr CardFont kNameFont{13, 400};
constexpr CardFont kLinkFont{11, 600};
constexpr CardFont kOverflowFont{10, 400};
constexpr CardFont kFooterFont{9, 400};
constexpr CardFont kSmallButtonFont{16, 600};
constexpr CardFont kActionFont{14, 600};

CardFont headlineFont(bool small) {
    return {small ? 20.0 : 16.0, 700};
}

bool validUrl(const std::string& text) {
    return Url::parse(text).has_value();
}

// Lays out the stack from the top; the bottom part (buttons, footer) is placed upwards from
// the bottom edge, so the flexible space between them takes what remains.
class Stack {
  public:
    // Keeps a reference to `layout`, which must outlive the stack. `top` is where the first line
    // begins.
    Stack(CardLayout& layout, double left, double top, double width)
        : layout_(layout), left_(left), y_(top), width_(width) {}

    // A one-line text at the current position; returns its frame.
    Rect text(std::string text, CardFont font, Rgba color, bool privacySensitive = false) {
        const double height = lineHeight(font);
        const Rect frame{left_, y_, width_, height};
        layout_.texts.push_back({std::move(text), font, color, frame, false, 1, privacySensitive});
        advance(height);
        return frame;
    }
    // The gap is added after each line, so y() is already the top of the next one.
    void advance(double height) { y_ += height + kSpacing; }
    double y() const { return y_; }
    double left() const { return left_; }
    double width() const { return width_; }

  private:
    CardLayout& layout_;
    double left_, y_, width_;
};

// Fill, title and link share one frame. With an empty `url` no link is added, so a click there
// finds no target on the card and opens the widget's own URL.
void addButton(CardLayout& layout, const Rect& frame, const std::string& title, CardFont font,
               const std::string& url) {
    layout.fills.push_back({frame, kButtonFill, kButtonRadius});
    layout.texts.push_back({title, font, kWhite, frame, true, 1, false});
    if (!url.empty())
        layout.links.push_back({frame, url});
}

} // namespace

bool hasEnded(const ScheduledSession& session, std::chrono::system_clock::time_point entryDate) {
    const auto& end = session.endEpoch;
    // A session with no usable end counts as not ended: it stays among the upcoming rows and gets
    // no record link.
    if (!end || *end <= 0)
        return false;
    // In whole milliseconds: the entry at the session's end carries exactly its millisecond.
    const auto entryMs =
        std::chrono::floor<std::chrono::milliseconds>(entryDate.time_since_epoch());
    // Both sides are cut to whole milliseconds. An end of 1000.7 against an entry at 1000 compares
    // 1000 <= 1000 and has ended; without the floor it would still be running at the very entry
    // made for its end.
    return std::floor(*end) <= static_cast<double>(entryMs.count());
}

namespace {

// Whether the session has begun by the entry's date; nullopt when it gives no start.
std::optional<bool> hasBegun(const ScheduledSession& session,
                             std::chrono::system_clock::time_point entryDate) {
    const auto& start = session.startEpoch;
    // Unknown is kept apart from "not begun", because rowTag treats the two differently.
    if (!start || *start <= 0)
        return std::nullopt;
    const auto entryMs =
        std::chrono::floor<std::chrono::milliseconds>(entryDate.time_since_epoch());
    return std::floor(*start) <= static_cast<double>(entryMs.count());
}

} // namespace

std::string rowTag(std::span<const ScheduledSession> rows, std::size_t index,
                   std::chrono::system_clock::time_point entryDate) {
    const auto begun = hasBegun(rows[index], entryDate);
    if (!begun || hasEnded(rows[index], entryDate))
        return "";
    if (*begun)
        return "进行中";
    // Comparing the optional with false matches only a session known not to have begun. An earlier
    // row without a start gives nullopt, which doesn't match, so it can't take the "next" tag away
    // from this one.
    for (std::size_t i = 0; i < index; ++i)
        if (hasBegun(rows[i], entryDate) == false)
            return ""; // an earlier session is next
    return "下一位";
}

std::vector<std::size_t> listedRows(std::span<const ScheduledSession> rows,
                                    std::chrono::system_clock::time_point entryDate) {
    std::vector<std::size_t> listed;
    // Two passes with opposite conditions, so no index is listed twice. With five rows of which
    // the first four have ended, this pass takes 4, the backward one takes 3 and 2, and sorting
    // gives 2, 3, 4.
    for (std::size_t i = 0; i < rows.size() && listed.size() < kListedSessions; ++i)
        if (!hasEnded(rows[i], entryDate))
            listed.push_back(i);
    // Room left: the sessions that ended last, whose records are the ones to write now.
    for (std::size_t i = rows.size(); i-- > 0 && listed.size() < kListedSessions;)
        if (hasEnded(rows[i], entryDate))
            listed.push_back(i);
    // The second pass appends earlier rows after later ones; sorting restores the schedule's
    // order.
    std::ranges::sort(listed);
    return listed;
}

std::optional<std::string> recordUrl(const ScheduledSession& session) {
    const auto& id = session.id;
    if (!id)
        return std::nullopt;
    // The id is inserted as it is, so the whole text is parsed before it is offered as a link; an
    // id that breaks the URL yields no link.
    std::string url = "tavu://record/" + *id;
    if (!validUrl(url))
        return std::nullopt;
    return url;
}

std::optional<std::string> recordLink(const ScheduledSession& session,
                                      std::chrono::system_clock::time_point entryDate) {
    return hasEnded(session, entryDate) ? recordUrl(session) : std::nullopt;
}

std::string offlineFooter(std::optional<std::chrono::system_clock::time_point> synced,
                          std::chrono::system_clock::time_point now) {
    if (!synced)
        return "离线 · 最近同步";
    const auto local = [](std::chrono::system_clock::time_point time) {
        const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
        std::tm parts{};
        localtime_r(&seconds, &parts);
        return parts;
    };
    const std::tm at = local(*synced);
    const std::tm today = local(now);
    // Same local calendar day, not less than 24 hours apart: a snapshot from 23:50 shown at 00:10
    // gets its date. The year is compared too, since tm_yday repeats every year.
    const bool sameDay = at.tm_year == today.tm_year && at.tm_yday == today.tm_yday;
    char time[16];
    std::strftime(time, sizeof time, "%H:%M", &at);
    // tm_mon counts from 0, hence the + 1. The trailing space separates the day from the time.
    const std::string day =
        sameDay ? "" : std::to_string(at.tm_mon + 1) + "月" + std::to_string(at.tm_mday) + "日 ";
    return "离线 · " + day + time + " 同步";
}

std::string longDateText(std::chrono::system_clock::time_point time) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm local{};
    localtime_r(&seconds, &local);
    // The user's language: the locale in force, or else the environment's choice (the Chinese
    // and Japanese forms need no locale data of their own).
    const char* locale = std::setlocale(LC_TIME, nullptr);
    const auto isPlain = [](const char* name) {
        return !name || !*name || std::strcmp(name, "C") == 0 || std::strncmp(name, "C.", 2) == 0 ||
               std::strcmp(name, "POSIX") == 0;
    };
    // Stops at the first name that isn't plain. A variable that is unset, empty or plain lets the
    // search go on, so LC_ALL=C with LANG=zh_CN.UTF-8 ends at the Chinese form.
    for (const char* variable : {"LC_ALL", "LC_TIME", "LANG"}) {
        if (!isPlain(locale))
            break;
        const char* value = std::getenv(variable);
        if (value && *value)
            locale = value;
    }
    // `locale` may still be null here. isPlain covers that, and the empty language then
    // short-circuits the strncmp below, which must not see a null pointer.
    const std::string language = isPlain(locale) ? "" : std::string(locale).substr(0, 2);
    // Day before month is the fallback, for example for en_GB; en_US and an unknown language put
    // the month first. The "-" in %-d drops the leading zero, a glibc extension.
    const char* pattern = "%-d %B %Y";
    if (language == "zh" || language == "ja")
        pattern = "%Y年%-m月%-d日";
    else if (language == "ko")
        pattern = "%Y년 %-m월 %-d일";
    else if (language.empty() || std::strncmp(locale, "en_US", 5) == 0)
        pattern = "%B %-d, %Y";
    char text[128];
    std::strftime(text, sizeof text, pattern, &local);
    return text;
}

double mediumCardHeight() {
    // Mirrors the vertical steps of WidgetCard::layout for the medium card, including the 2 * 9
    // button padding, so a change to either must be made in both. On a full card the buttons then
    // start exactly where the overflow line's spacing ends. Measured once, on first use.
    static const double height =
        2 * kInset + lineHeight(kCaption) + kSpacing + lineHeight(headlineFont(false)) + kSpacing +
        kListedSessions * (lineHeight(kNameFont) + kSpacing) + lineHeight(kOverflowFont) +
        kSpacing + lineHeight(kActionFont) + 2 * 9 + kSpacing + lineHeight(kFooterFont);
    return height;
}

CardLayout WidgetCard::layout(std::chrono::system_clock::time_point now) const {
    CardLayout layout;
    std::tie(layout.width, layout.height) = cardSize(small);
    layout.gradient = {{0.94, 0.97, 1.00}, {0.94, 0.92, 0.99}, {0.89, 0.96, 0.94}};
    Stack stack(layout, kInset, kInset, layout.width - 2 * kInset);

    stack.text(longDateText(now), kCaption, kSecondary);

    // The headline shrinks to fit its line, down to three quarters of its size.
    const std::string headline = entry.headline();
    const double natural = textWidth(headline, headlineFont(small));
    // On the medium card the line is 364 - 24 = 340 wide. A natural width of 400 gives 0.85; 500
    // would give 0.68 and is held at 0.75, leaving the rest to truncation.
    const double scale =
        natural <= stack.width() ? 1.0 : std::max(kHeadlineMinimumScale, stack.width() / natural);
    stack.text(headline, headlineFont(small), kHeadlineColor);
    // Relies on Stack::text having just appended the headline as the last text.
    layout.texts.back().scale = scale;

    if (!small) {
        const auto rows = entry.rows();
        // "No sessions today" is claimed only for a current, signed-in entry; otherwise the card
        // asks to open the app and sync.
        if (rows.empty())
            stack.text(entry.current() && entry.loggedIn() ? "今日无咨询" : "打开软件同步排班",
                       kCaption, kSecondary);
        // Uses the entry's date rather than `now`, so redrawing the same entry later gives the
        // same rows, tags and links.
        const auto listed = listedRows(rows, entry.date);
        for (const std::size_t index : listed) {
            const auto& session = rows[index];
            const double height = lineHeight(kNameFont);
            // The row is filled from both ends: the link or tag moves `right` inwards, the time
            // moves `x`, and the name gets what is left between them.
            double x = stack.left();
            double right = stack.left() + stack.width();
            if (const auto url = recordLink(session, entry.date)) {
                const double width = textWidth("咨询记录", kLinkFont);
                const Rect frame{right - width, stack.y(), width, height};
                // Text and link are both marked private: redactedLayout drops the link, and the
                // drawing blanks the text. The tags below carry no such mark.
                layout.texts.push_back({"咨询记录", kLinkFont, kLink, frame, false, 1, true});
                layout.links.push_back({frame, *url, true});
                right -= width + kRowSpacing;
            } else if (const std::string tag = rowTag(rows, index, entry.date); !tag.empty()) {
                const double width = textWidth(tag, kLinkFont);
                layout.texts.push_back({tag,
                                        kLinkFont,
                                        tag == "进行中" ? kHeadlineColor : kSecondary,
                                        {right - width, stack.y(), width, height}});
                right -= width + kRowSpacing;
            }
            const std::string time =
                session.start.value_or("") + "\u2013" + session.end.value_or("");
            const double timeWidth = std::min(textWidth(time, kTimeFont), right - x);
            layout.texts.push_back(
                {time, kTimeFont, kLabel, {x, stack.y(), timeWidth, height}, false, 1, true});
            x += timeWidth + kRowSpacing;
            // With no width left the name is omitted rather than given an empty or negative frame.
            if (x < right)
                layout.texts.push_back({session.name.value_or(""),
                                        kNameFont,
                                        kLabel,
                                        {x, stack.y(), right - x, height},
                                        false,
                                        1,
                                        true});
            // The row's texts were added directly, not through Stack::text, so the position is
            // moved here.
            stack.advance(height);
        }
        if (rows.size() > listed.size())
            stack.text("另有 " + std::to_string(rows.size() - listed.size()) + " 条 · 打开查看全部",
                       kOverflowFont, kSecondary);
    }

    // From the bottom: footer, then the buttons above it.
    const double footerHeight = lineHeight(kFooterFont);
    const double footerTop = layout.height - kInset - footerHeight;
    layout.texts.push_back({entry.offline ? offlineFooter(entry.syncedAt, now) : "朗序 · 来访日程",
                            kFooterFont,
                            kSecondary,
                            {kInset, footerTop, stack.width(), footerHeight},
                            false,
                            1,
                            false});
    if (small) {
        const double height = lineHeight(kSmallButtonFont) + 2 * 10;
        addButton(layout, {kInset, footerTop - kSpacing - height, stack.width(), height},
                  "新建预约", kSmallButtonFont, "");
    } else {
        const CardFont font = kActionFont;
        const double height = lineHeight(font) + 2 * 9;
        const double top = footerTop - kSpacing - height;
        // Two equal buttons: (340 - 8) / 2 = 166 each. The second starts at 12 + 166 + 8 = 186 and
        // ends at 352, the right inset.
        const double width = (stack.width() - kRowSpacing) / 2;
        addButton(layout, {kInset, top, width, height}, "新建预约", font, "tavu://booking");
        addButton(layout, {kInset + width + kRowSpacing, top, width, height}, "新建来访", font,
                  "tavu://client-create");
    }
    return layout;
}

CardLayout darkLayout(CardLayout layout) {
    // Each colour of the light card and its dark counterpart: the same roles, with at least the
    // contrast text needs (WCAG AA) against every colour of the dark gradient.
    static constexpr std::pair<Rgba, Rgba> kDark[] = {
        {kHeadlineColor, {0.80, 0.89, 0.97}},
        {kSecondary, {0.80, 0.80, 0.84, 0.75}},
        {kLabel, {0.95, 0.95, 0.97}},
        {kLink, {0.45, 0.70, 1.0}},
    };
    const auto dark = [](Rgba& color) {
        // Returns after the first match, so a replaced colour isn't looked up again. A colour
        // outside the table is left alone, which keeps the white button titles; the fills aren't
        // visited at all.
        for (const auto& [light, darker] : kDark)
            if (color == light) {
                color = darker;
                return;
            }
    };
    layout.gradient = {{0.11, 0.13, 0.17}, {0.13, 0.12, 0.18}, {0.10, 0.15, 0.15}};
    for (auto& text : layout.texts)
        dark(text.color);
    return layout;
}

CardLayout redactedLayout(CardLayout layout) {
    // Only record links carry the mark, so the booking and new-client buttons still work on a
    // redacted card.
    std::erase_if(layout.links, [](const CardLink& link) { return link.privacySensitive; });
    return layout;
}

} // namespace tavu
