/*
 * Lays out widget cards from JSON snapshots and checks the resulting texts, links, fills and
 * frames without drawing anything. The helpers build sessions and a snapshot of today,
 * WidgetCard::layout turns an entry into a CardLayout, and darkLayout and redactedLayout derive
 * further layouts from that one. The entry's date decides which sessions have ended and so carry a
 * record link, while the time handed to layout() serves the comparison with the current day. The
 * last test checks the two widget kinds on offer.
 */
#include "widget_card.h"
#include "widget_kinds.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ctime>

namespace tavu {
namespace {

using nlohmann::json;
using Clock = std::chrono::system_clock;
using namespace std::chrono_literals;

// Taken once for the whole run, so that session ends and entry dates derived from it keep their
// distances however long the tests take.
const Clock::time_point kNow = Clock::now();

// Milliseconds since the epoch as a double, the form the snapshots carry. A fraction of a
// millisecond is kept, not cut off.
double ms(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(t.time_since_epoch()).count();
}

// Without an end the session ends an hour after kNow, so it has not ended and earns no record
// link. There is no startEpoch, so its row cannot be marked as under way or next. The minute is i
// % 10, which keeps "09:0" plus one digit a valid time for larger numbers too.
json session(int i, json end = nullptr) {
    return {{"start", "09:0" + std::to_string(i % 10)},
            {"end", "09:50"},
            {"name", "来访者" + std::to_string(i)},
            {"id", "R-" + std::to_string(i)},
            {"endEpoch", end.is_null() ? json(ms(kNow + 1h)) : end}};
}

// A session as the widgets read it from a snapshot.
ScheduledSession read(const json& session) {
    // Goes through ScheduleDay::of, so the tests see a session as parsing leaves it. value() and
    // at(0) throw if the list or the session did not survive, and the test then fails instead of
    // reading nothing.
    return ScheduleDay::of({{"sessions", json::array({session})}}).sessions.value().at(0);
}

// Dated with the current local day, which is what makes a card list the sessions at all; the count
// follows the list.
json today(json sessions) {
    return {{"loggedIn", true},
            {"date", localDateText(Clock::now())},
            {"count", sessions.size()},
            {"sessions", sessions}};
}

// Keeps the layout's order, on which the tests comparing whole lists rely.
std::vector<std::string> textsOf(const CardLayout& layout) {
    std::vector<std::string> texts;
    for (const auto& text : layout.texts)
        texts.push_back(text.text);
    return texts;
}

// Compares whole texts, not parts of them. Asking for "" therefore finds only an empty text that
// was really placed.
bool has(const CardLayout& layout, const std::string& text) {
    const auto texts = textsOf(layout);
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// The links' targets in the layout's order: record links come before those of the two buttons.
std::vector<std::string> urlsOf(const CardLayout& layout) {
    std::vector<std::string> urls;
    for (const auto& link : layout.links)
        urls.push_back(link.url);
    return urls;
}

// The session ended an hour before the entry, so on the larger card it would bring a record link.
// The small card must stay without links even then.
TEST(WidgetCard, SmallCardHasHeadlineOneLabelAndNoLinks) {
    const CardLayout layout =
        WidgetCard{{kNow, today(json::array({session(1, ms(kNow - 1h))})), false, {}}, true}.layout(
            kNow);
    EXPECT_EQ(layout.width, kSmallCardSize);
    EXPECT_EQ(layout.height, kSmallCardSize);
    EXPECT_EQ(textsOf(layout), (std::vector<std::string>{longDateText(kNow), "今日预约 1 位",
                                                         "朗序 · 来访日程", "新建预约"}));
    EXPECT_TRUE(layout.links.empty());
    // Index 1 is the headline, after the date and before the footer.
    EXPECT_EQ(layout.texts[1].font, (CardFont{20, 700}));
    ASSERT_EQ(layout.fills.size(), 1u);
    EXPECT_EQ(layout.fills[0].color, (Rgba{0.16, 0.42, 0.63}));
    EXPECT_EQ(layout.gradient,
              (std::vector<Rgba>{{0.94, 0.97, 1.00}, {0.94, 0.92, 0.99}, {0.89, 0.96, 0.94}}));
}

TEST(WidgetCard, LargerCardMessagesAndButtons) {
    struct Case {
        const char* name;
        json snapshot;
        std::string headline, message;
    };
    // A snapshot of another day must not pass as today's: although it holds a session, the card
    // asks for a sync and offers no more than the two button links.
    const std::string yesterday = localDateText(Clock::now() - 24h);
    const Case cases[] = {
        {"empty", json::object(), "登录后查看排班", "打开软件同步排班"},
        {"today without sessions", today(json::array()), "今日预约 0 位", "今日无咨询"},
        {"yesterday",
         {{"loggedIn", true}, {"date", yesterday}, {"sessions", json::array({session(1)})}},
         "打开同步今日排班",
         "打开软件同步排班"},
    };
    for (const auto& c : cases) {
        const CardLayout layout = WidgetCard{{kNow, c.snapshot, false, {}}, false}.layout(kNow);
        EXPECT_TRUE(has(layout, c.headline)) << c.name;
        EXPECT_TRUE(has(layout, c.message)) << c.name;
        EXPECT_TRUE(has(layout, "朗序 · 来访日程")) << c.name;
        EXPECT_EQ(urlsOf(layout),
                  (std::vector<std::string>{"tavu://booking", "tavu://client-create"}))
            << c.name;
    }
    // Offline without a known sync time. The footer falls back to its general wording and takes
    // the place of the usual one.
    const CardLayout offline = WidgetCard{{kNow, json::object(), true, {}}, false}.layout(kNow);
    EXPECT_TRUE(has(offline, "离线 · 最近同步"));
    EXPECT_FALSE(has(offline, "朗序 · 来访日程"));
}

TEST(WidgetCard, ListsThreeSessionsAndAnOverflowLine) {
    // Three rows fit, and the line counts the rest: 10 sessions leave 7, 4 leave 1, and 3 need no
    // line.
    const std::pair<int, std::string> cases[] = {
        {3, ""}, {4, "另有 1 条 · 打开查看全部"}, {10, "另有 7 条 · 打开查看全部"}};
    for (const auto& [count, overflow] : cases) {
        json sessions = json::array();
        for (int i = 0; i < count; ++i)
            sessions.push_back(session(i));
        const CardLayout layout =
            WidgetCard{{kNow, today(sessions), false, {}}, false}.layout(kNow);
        // A name counts only if it is also marked privacySensitive, so a row that lost the mark
        // fails here just like a missing row.
        int names = 0;
        for (const auto& text : layout.texts)
            names += text.text.starts_with("来访者") && text.privacySensitive;
        EXPECT_EQ(names, 3) << count;
        // For three sessions the overflow is "", and the check then says that no empty text is
        // placed where the line would be.
        EXPECT_EQ(has(layout, overflow), !overflow.empty()) << count;
        EXPECT_FALSE(has(layout, "今日无咨询")) << count;
        // Nothing of the content reaches into the buttons, and everything stays inside the card.
        const double buttonsTop = layout.fills.front().frame.y;
        // Left out are the button titles, known by their white colour, and the footer, known by
        // its first characters; the rule is for the content above the buttons. A new white text
        // would be skipped as well.
        for (const auto& text : layout.texts) {
            if (text.color == Rgba{1, 1, 1} || text.text.starts_with("朗序"))
                continue;
            EXPECT_LE(text.frame.y + text.frame.height, buttonsTop) << text.text;
            // A margin of 12 stays free on the right; the 0.001 allows for rounding in the sums of
            // doubles.
            EXPECT_LE(text.frame.x + text.frame.width, layout.width - 12 + 0.001) << text.text;
        }
    }
}

// The card lists the session under way and the next ones; sessions that have ended give way,
// and only fill the rows left over at the end of the day.
TEST(WidgetCard, ListsTheSessionsUnderWayAndNextFirst) {
    // Sessions of an hour at 9, 10, 11, 12 and 23 o'clock of a day.
    const Clock::time_point day = Clock::from_time_t(1'765'800'000);
    // Hours count from day, so the local time zone plays no part. Minutes are cut to whole ones,
    // but the end of the 9 o'clock session and the case at 9 + 50.0 / 60 come from the same sum
    // and meet at the same instant.
    const auto at = [&](double hour) { return day + std::chrono::minutes(int(hour * 60)); };
    json sessions = json::array();
    for (const int hour : {9, 10, 11, 12, 23})
        sessions.push_back({{"start", std::to_string(hour) + ":00"},
                            {"end", std::to_string(hour) + ":50"},
                            {"name", "来访者" + std::to_string(hour)},
                            {"id", "R-" + std::to_string(hour)},
                            {"startEpoch", ms(at(hour))},
                            {"endEpoch", ms(at(hour + 50.0 / 60))}});
    struct Case {
        double hour;
        std::vector<std::string> names;
        std::string overflow;
        std::vector<std::string> records;
        std::vector<std::string> tags; // 进行中 and 下一位, in the rows' order
    };
    // At 12.5 the sessions of 9, 10 and 11 have ended. Those of 12 and 23 take two rows, and the
    // latest ended one, 11, fills the third, in order of time and with its record link. At 23.9
    // all have ended, so the last three are listed, each with a link and none with a tag. Five
    // sessions in three rows leave 2 in every case.
    const Case cases[] = {
        {8, {"来访者9", "来访者10", "来访者11"}, "另有 2 条 · 打开查看全部", {}, {"下一位"}},
        {9.5,
         {"来访者9", "来访者10", "来访者11"},
         "另有 2 条 · 打开查看全部",
         {},
         {"进行中", "下一位"}},
        {9 + 50.0 / 60,
         {"来访者10", "来访者11", "来访者12"},
         "另有 2 条 · 打开查看全部",
         {},
         {"下一位"}},
        {12.5,
         {"来访者11", "来访者12", "来访者23"},
         "另有 2 条 · 打开查看全部",
         {"R-11"},
         {"进行中", "下一位"}},
        {23 + 20.0 / 60,
         {"来访者11", "来访者12", "来访者23"},
         "另有 2 条 · 打开查看全部",
         {"R-11", "R-12"},
         {"进行中"}},
        {23.9,
         {"来访者11", "来访者12", "来访者23"},
         "另有 2 条 · 打开查看全部",
         {"R-11", "R-12", "R-23"},
         {}},
    };
    for (const auto& c : cases) {
        // Two times are at work: at(c.hour) is the entry's date and decides what has ended or is
        // under way, while kNow matches the date today() put into the snapshot.
        const CardLayout layout =
            WidgetCard{{at(c.hour), today(sessions), false, {}}, false}.layout(kNow);
        std::vector<std::string> names, records, tags;
        for (const auto& text : layout.texts) {
            if (text.text.starts_with("来访者"))
                names.push_back(text.text);
            if (text.text == "进行中" || text.text == "下一位")
                tags.push_back(text.text);
        }
        for (const auto& url : urlsOf(layout))
            if (url.starts_with("tavu://record/"))
                records.push_back(url.substr(14));
        EXPECT_EQ(names, c.names) << c.hour;
        EXPECT_TRUE(has(layout, c.overflow)) << c.hour;
        EXPECT_EQ(records, c.records) << c.hour;
        EXPECT_EQ(tags, c.tags) << c.hour;
    }
    // Without their start times the rows say nothing of which is under way.
    for (auto& row : sessions)
        row.erase("startEpoch");
    // At 9.5 the same sessions with their start times showed both tags, so their absence here
    // comes from the missing startEpoch alone.
    const CardLayout untimed =
        WidgetCard{{at(9.5), today(sessions), false, {}}, false}.layout(kNow);
    EXPECT_FALSE(has(untimed, "进行中") || has(untimed, "下一位"));
}

TEST(WidgetCard, AnOfflineCardSaysWhenItLastSynced) {
    // Builds the instant from local calendar fields, as the footer prints local time. tm_mon
    // counts from 0, so 11 is December, and tm_isdst = -1 leaves it to mktime whether summer time
    // applies.
    const auto local = [](int day, int hour, int minute) {
        std::tm parts{};
        parts.tm_year = 2026 - 1900;
        parts.tm_mon = 11;
        parts.tm_mday = day;
        parts.tm_hour = hour;
        parts.tm_min = minute;
        parts.tm_isdst = -1;
        return Clock::from_time_t(std::mktime(&parts));
    };
    const auto now = local(16, 15, 0);
    EXPECT_EQ(offlineFooter(local(16, 14, 32), now), "离线 · 14:32 同步");
    EXPECT_EQ(offlineFooter(local(16, 0, 5), now), "离线 · 00:05 同步");
    // The calendar day decides, not the hours gone by: 23:59 is only some 15 hours before 15:00,
    // yet it gets its date because it belongs to the day before.
    EXPECT_EQ(offlineFooter(local(15, 23, 59), now), "离线 · 12月15日 23:59 同步");
    EXPECT_EQ(offlineFooter(std::nullopt, now), "离线 · 最近同步") << "never synced";
    // The time given to layout() is the one the sync is compared with. 09:41 and 10:00 fall on the
    // same day, so the footer shows no date.
    const CardLayout layout =
        WidgetCard{{kNow, json::object(), true, local(16, 9, 41)}, false}.layout(local(16, 10, 0));
    EXPECT_TRUE(has(layout, "离线 · 09:41 同步"));
}

// The dark card keeps every text readable: WCAG AA (4.5:1) against every colour of the
// gradient behind it, or the button's fill for the button titles.
TEST(WidgetCard, TheDarkCardsTextsKeepTheirContrast) {
    // Relative luminance as WCAG defines it: each sRGB channel is made linear first, then the
    // three are weighted, green most and blue least.
    const auto luminance = [](const Rgba& c) {
        const auto linear = [](double v) {
            return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * linear(c.red) + 0.7152 * linear(c.green) + 0.0722 * linear(c.blue);
    };
    // A translucent text has no contrast of its own. Its colour is first mixed with the one behind
    // it by its alpha: at 0.6, white over black becomes 0.6 in each channel.
    const auto over = [](const Rgba& front, const Rgba& back) {
        const auto mix = [&](double f, double b) {
            return f * front.alpha + b * (1 - front.alpha);
        };
        return Rgba{mix(front.red, back.red), mix(front.green, back.green),
                    mix(front.blue, back.blue)};
    };
    // The lighter of the two goes on top of the fraction, so the ratio is the same for light on
    // dark and dark on light. White on black gives 1.05 / 0.05 = 21.
    const auto contrast = [&](const Rgba& text, const Rgba& back) {
        const double a = luminance(over(text, back)) + 0.05;
        const double b = luminance(back) + 0.05;
        return std::max(a, b) / std::min(a, b);
    };
    // Four sessions fill the three rows and bring the overflow line too, so the contrast of both
    // is measured.
    json sessions = json::array({session(1, ms(kNow - 1h)), session(2), session(3), session(4)});
    const CardLayout light = WidgetCard{{kNow, today(sessions), false, {}}, false}.layout(kNow);
    const CardLayout dark = darkLayout(light);
    EXPECT_NE(dark.gradient, light.gradient);
    ASSERT_EQ(dark.texts.size(), light.texts.size());
    for (const auto& text : dark.texts) {
        // Pure white is what tells a button title. Another text given exactly this colour would be
        // measured against the button's fill instead of the gradient.
        const bool onButton = text.color == Rgba{1, 1, 1};
        const std::vector<Rgba> backs =
            onButton ? std::vector<Rgba>{dark.fills.front().color} : dark.gradient;
        // A text may lie over any part of the gradient, so each of its colours has to pass on its
        // own.
        for (const auto& back : backs)
            EXPECT_GE(contrast(text.color, back), 4.5) << text.text;
    }
}

TEST(WidgetCard, RecordLinkRule) {
    const auto entryDate = kNow;
    struct Case {
        const char* name;
        json session;
        std::optional<std::string> url;
    };
    // A link needs a text id that can stand in a URL and an endEpoch that is a number above zero
    // and not later than the entry's date. The end itself still counts: equal gives a link, one
    // millisecond more gives none. "a.b" gets its link, as the rule looks at the form of the URL
    // and not at what the app accepts.
    const Case cases[] = {
        {"ended exactly at the entry's date",
         {{"id", "R1"}, {"endEpoch", ms(entryDate)}},
         "tavu://record/R1"},
        {"one millisecond later", {{"id", "R1"}, {"endEpoch", ms(entryDate) + 1}}, std::nullopt},
        {"long ago", {{"id", "R1"}, {"endEpoch", 1}}, "tavu://record/R1"},
        {"zero", {{"id", "R1"}, {"endEpoch", 0}}, std::nullopt},
        {"negative", {{"id", "R1"}, {"endEpoch", -5}}, std::nullopt},
        {"as text", {{"id", "R1"}, {"endEpoch", "1"}}, std::nullopt},
        {"id as number", {{"id", 17}, {"endEpoch", 1}}, std::nullopt},
        {"no id", {{"endEpoch", 1}}, std::nullopt},
        {"id not a URL", {{"id", "a b"}, {"endEpoch", 1}}, std::nullopt},
        {"id the app refuses", {{"id", "a.b"}, {"endEpoch", 1}}, "tavu://record/a.b"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(recordLink(read(c.session), entryDate), c.url) << c.name;

    const json ended = {{"start", "08:00"},
                        {"end", "08:50"},
                        {"name", "甲"},
                        {"id", "R-9"},
                        {"endEpoch", ms(entryDate)}};
    // The same boundary seen through a whole card: the session ends exactly at the entry's date,
    // and its link comes with the text 咨询记录.
    const CardLayout layout =
        WidgetCard{{entryDate, today(json::array({ended})), false, {}}, false}.layout(kNow);
    EXPECT_EQ(urlsOf(layout), (std::vector<std::string>{"tavu://record/R-9", "tavu://booking",
                                                        "tavu://client-create"}));
    EXPECT_TRUE(has(layout, "咨询记录"));
}

// The timeline's entry at a session's end carries that end as its date; the card must see the
// session as ended there, whatever the millisecond.
TEST(WidgetCard, RecordLinkAppearsAtTheEntryOfTheSessionsEnd) {
    const Clock::time_point midday = Clock::from_time_t(1'765'800'000); // a whole second
    int missing = 0;
    // Every millisecond within a second is tried, as a conversion through doubles may go wrong for
    // some values only. If an entry's date fell even slightly before the end it was made from, the
    // session would not count as ended there and the link would be missing.
    for (int offset = 0; offset < 1000; ++offset) {
        const auto end = std::chrono::milliseconds(1'765'800'000'000LL + 60'000 + offset);
        const json snapshot = today(json::array({{{"id", "R-1"}, {"endEpoch", end.count()}}}));
        const Timeline timeline = buildTimeline(snapshot, false, midday);
        ASSERT_EQ(timeline.entries.size(), 3u);
        // Entry 1 is the one at the session's end, a minute and offset milliseconds after midday.
        const ScheduleEntry& atEnd = timeline.entries[1];
        EXPECT_EQ(atEnd.date.time_since_epoch(), end);
        // Missing links are counted instead of failing one by one, so a rounding error shows as
        // one number and not as hundreds of messages.
        if (!recordLink(read(snapshot["sessions"][0]), atEnd.date))
            ++missing;
    }
    EXPECT_EQ(missing, 0) << "end times without their link at their own entry";
}

// The record link would give away that a session has ended, so it goes, while the buttons' links
// stay. The row's texts are still in the layout and are found by their privacySensitive mark: the
// tag, the times and the name.
TEST(WidgetCard, RedactionHidesTheRowsAndTheirRecordLinks) {
    const json ended = {{"start", "08:00"},
                        {"end", "08:50"},
                        {"name", "甲"},
                        {"id", "R-9"},
                        {"endEpoch", ms(kNow - 1h)}};
    const CardLayout layout = redactedLayout(
        WidgetCard{{kNow, today(json::array({ended})), false, {}}, false}.layout(kNow));
    EXPECT_EQ(urlsOf(layout), (std::vector<std::string>{"tavu://booking", "tavu://client-create"}));
    std::vector<std::string> hidden;
    for (const auto& text : layout.texts)
        if (text.privacySensitive)
            hidden.push_back(text.text);
    EXPECT_EQ(hidden, (std::vector<std::string>{"咨询记录", "08:00\u201308:50", "甲"}));
}

TEST(WidgetCard, RowTextsAndHeadlineFit) {
    // Without a start the row shows the dash and the end alone. The name of 400 wide letters would
    // run far over the edge if its frame were not held to the card's width.
    json missingStart = {{"end", "10:00"}, {"name", std::string(400, 'W')}};
    const CardLayout layout =
        WidgetCard{{kNow, today(json::array({missingStart})), false, {}}, false}.layout(kNow);
    EXPECT_TRUE(has(layout, "\u201310:00"));
    for (const auto& text : layout.texts)
        EXPECT_LE(text.frame.x + text.frame.width, layout.width - 12 + 0.001) << text.text;

    // The largest signed 64-bit number, 19 digits long, makes the longest headline a count can
    // give. It has to shrink to get there, but not below three quarters of its size.
    json longCount = {{"loggedIn", true},
                      {"date", localDateText(Clock::now())},
                      {"count", 9223372036854775807LL}};
    const CardLayout small = WidgetCard{{kNow, longCount, false, {}}, true}.layout(kNow);
    EXPECT_GE(small.texts[1].scale, 0.75);
    EXPECT_LT(small.texts[1].scale, 1.0);
}

// The order of body matters to these checks, which go by index. The small flag has to agree with
// the family, as does the url with what a click outside the links is to open.
TEST(WidgetKinds, TheBundleOffersTwoWidgets) {
    ASSERT_EQ(TaVuWidgets::body.size(), 2u);
    const auto& count = TaVuWidgets::body[0];
    const auto& visits = TaVuWidgets::body[1];
    EXPECT_EQ(count.kind, "TaVuCount");
    EXPECT_EQ(count.displayName, "朗序 · 今日来访");
    EXPECT_EQ(count.description, "当日来访数量与新建预约");
    EXPECT_EQ(count.family, WidgetFamily::SystemSmall);
    EXPECT_TRUE(count.small);
    EXPECT_EQ(count.url, "tavu://booking");
    EXPECT_EQ(visits.kind, "TaVuSchedule");
    EXPECT_EQ(visits.displayName, "朗序 · 今日排班");
    EXPECT_EQ(visits.description, "当天咨询安排、新建预约和新建来访");
    EXPECT_EQ(visits.family, WidgetFamily::SystemMedium);
    EXPECT_FALSE(visits.small);
    EXPECT_EQ(visits.url, "tavu://schedule");
    // find() returns the element in body itself, not a copy, and nullptr for an unknown kind.
    // Capitals count: "tavucount" is not "TaVuCount".
    EXPECT_EQ(TaVuWidgets::find("TaVuSchedule"), &TaVuWidgets::body[1]);
    EXPECT_EQ(TaVuWidgets::find("tavucount"), nullptr);
}

} // namespace
} // namespace tavu
