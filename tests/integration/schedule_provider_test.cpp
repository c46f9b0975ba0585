/*
 * Checks what ScheduleProvider shows and stores for each kind of server answer, then its previews
 * and the drawing of the cards. The fixture publishes a cached snapshot and a credential that
 * points at a loopback server, whose endpoint answers through a function that each test replaces.
 * A fetch goes from the credential file to the server and back into the container's files, so the
 * tests compare the timeline with those files. Three outcomes recur: a fresh snapshot is stored, a
 * rejected token deletes both files, and other failures show the cache marked offline.
 */
#include "card_drawing.h"
#include "loopback_server.h"
#include "schedule_provider.h"
#include "test_environment.h"
#include "widget_data.h"
#include "widget_kinds.h"

#include <future>

#include <gtest/gtest.h>

namespace tavu {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

// Its date and count differ from the fresh answers below, so a test can tell which of the two a
// timeline shows.
const json kCached = {{"loggedIn", true}, {"date", "2026-01-01"}, {"count", 1}};

// Fetches one timeline and waits for it. The promise takes only the first call, since a second
// set_value would throw, and the count then shows whether the callback ran more than once.
Timeline timelineNow() {
    std::promise<Timeline> answer;
    int calls = 0;
    ScheduleProvider().getTimeline([&](Timeline timeline) {
        if (++calls == 1)
            answer.set_value(std::move(timeline));
    });
    auto timeline = answer.get_future().get();
    ScheduleProvider::settle();
    EXPECT_EQ(calls, 1);
    return timeline;
}

// A studio server whose widget endpoint answers as each test sets it up.
class ProviderTest : public ::testing::Test {
  protected:
    test::LoopbackServer server;
    // Raised on the server's thread and read on the test's thread, hence atomic.
    std::atomic<int> requests = 0;
    std::string lastQuery, lastAuthorization;
    // Runs on the server's thread for each request. Tests replace it only between fetches, and
    // what it captures by reference must outlive the fetch.
    std::function<void(httplib::Response&)> answer = [](httplib::Response& response) {
        response.set_content("{}", "application/json");
    };

    void SetUp() override {
        server.server.Get("/api/counselor/widget",
                          [this](const httplib::Request& request, httplib::Response& response) {
                              ++requests;
                              // Rebuilt from the two parameters in a fixed order, so the tests
                              // don't depend on their order in the URL.
                              lastQuery = "date=" + request.get_param_value("date") +
                                          "&mask=" + request.get_param_value("mask");
                              lastAuthorization = request.get_header_value("Authorization");
                              answer(response);
                          });
        server.start();
        WidgetData::publish(kCached.dump(), "tok-1", server.url(""), true);
    }

    // True if even one of the two files is left, so a test that expects false demands that both
    // are gone.
    bool filesExist() const {
        return fs::exists(*WidgetData::container() / "credential.json") ||
               fs::exists(*WidgetData::container() / "schedule.json");
    }
};

TEST_F(ProviderTest, FreshSnapshotIsStoredAndShown) {
    const json fresh = {{"loggedIn", true},
                        {"date", localDateText(std::chrono::system_clock::now())},
                        {"count", 3}};
    answer = [&](httplib::Response& response) {
        response.set_content(fresh.dump(), "application/json");
    };
    const Timeline timeline = timelineNow();
    ASSERT_FALSE(timeline.entries.empty());
    EXPECT_EQ(timeline.entries.front().snapshot, fresh);
    EXPECT_FALSE(timeline.entries.front().offline);
    // Reads the stored file back, because a fresh snapshot must reach the disk as well as the
    // timeline.
    EXPECT_EQ(WidgetData::read(WidgetData::scheduleFile), fresh);
    EXPECT_EQ(lastQuery, "date=" + localDateText(std::chrono::system_clock::now()) + "&mask=1");
    EXPECT_EQ(lastAuthorization, "Bearer tok-1");
}

TEST_F(ProviderTest, MaskFollowsTheCredential) {
    // Publishes the same token and server with the last argument false, the one difference that
    // turns mask=1 into mask=0.
    WidgetData::publish("{}", "tok-1", server.url(""), false);
    timelineNow();
    EXPECT_TRUE(lastQuery.ends_with("&mask=0"));
}

// Neither a wrong status nor an unusable body may harm the cache or sign the user out. The cases
// run one after another on the same files without publishing again, so damage done by one would
// also show in the next.
TEST_F(ProviderTest, OtherAnswersFallBackToTheCacheOffline) {
    struct Case {
        const char* name;
        std::function<void(httplib::Response&)> answer;
    };
    const Case cases[] = {
        {"204", [](httplib::Response& r) { r.status = 204; }},
        {"301", [](httplib::Response& r) { r.set_redirect("/elsewhere", 301); }},
        {"302", [](httplib::Response& r) { r.set_redirect("/elsewhere", 302); }},
        {"404", [](httplib::Response& r) { r.status = 404; }},
        {"500",
         [](httplib::Response& r) {
             r.status = 500;
             r.set_content("{}", "application/json");
         }},
        {"array", [](httplib::Response& r) { r.set_content("[1,2]", "application/json"); }},
        {"not json", [](httplib::Response& r) { r.set_content("<html>", "text/html"); }},
        {"empty 200", [](httplib::Response& r) { r.status = 200; }},
        {"500000 bytes",
         [](httplib::Response& r) {
             // The text around the filler is 6 characters before and 2 after, hence the 8: the
             // body is 500,000 bytes in all, the smallest size that is refused.
             r.set_content("{\"a\":\"" + std::string(500'000 - 8, 'x') + "\"}", "application/json");
         }},
        {"500000 bytes chunked",
         [](httplib::Response& r) {
             r.set_chunked_content_provider("application/json", [](size_t,
                                                                   httplib::DataSink& sink) {
                 const std::string body = "{\"a\":\"" + std::string(500'000 - 8, 'x') + "\"}";
                 // Sends the body in eight pieces, seven of 65,536 bytes and a last one of 41,248,
                 // with no total length for the client to check in advance.
                 for (std::size_t at = 0; at < body.size(); at += 65536)
                     sink.write(body.data() + at, std::min<std::size_t>(65536, body.size() - at));
                 sink.done();
                 return true;
             });
         }},
    };
    for (const auto& c : cases) {
        answer = c.answer;
        const Timeline timeline = timelineNow();
        ASSERT_FALSE(timeline.entries.empty()) << c.name;
        EXPECT_EQ(timeline.entries.front().snapshot, kCached) << c.name;
        EXPECT_TRUE(timeline.entries.front().offline) << c.name;
        EXPECT_EQ(WidgetData::read(WidgetData::scheduleFile), kCached) << c.name;
    }
}

// The other side of the size limit: one byte less than the refused 500,000 is accepted, with and
// without a Content-Length.
TEST_F(ProviderTest, AnswerOfExactly499999BytesIsStored) {
    const std::string body = "{\"a\":\"" + std::string(499'999 - 8, 'x') + "\"}";
    ASSERT_EQ(body.size(), 499'999u);
    for (const bool chunked : {false, true}) {
        answer = [&](httplib::Response& r) {
            if (!chunked)
                return r.set_content(body, "application/json");
            r.set_chunked_content_provider("application/json",
                                           [&](size_t, httplib::DataSink& sink) {
                                               sink.write(body.data(), body.size());
                                               sink.done();
                                               return true;
                                           });
        };
        const Timeline timeline = timelineNow();
        EXPECT_FALSE(timeline.entries.front().offline) << chunked;
        // The value is 499,991 characters long, so the body was stored whole and not cut.
        EXPECT_EQ(WidgetData::read(WidgetData::scheduleFile)["a"].get<std::string>().size(),
                  499'999u - 8);
        // Puts the small snapshot back, so that the second round must store the large one itself
        // and can't pass on what the first round left.
        WidgetData::write(kCached, WidgetData::scheduleFile);
    }
}

TEST_F(ProviderTest, RejectedTokenSignsOut) {
    for (const int status : {401, 403}) {
        // Published anew for each status, because the rejection before it deleted both files.
        WidgetData::publish(kCached.dump(), "tok-1", server.url(""), true);
        answer = [&](httplib::Response& r) { r.status = status; };
        const Timeline timeline = timelineNow();
        // A rejected token empties the card and does not mark it offline: the server was reached
        // and gave a clear answer, so the cache must not be shown.
        EXPECT_EQ(timeline.entries.front().snapshot, json::object()) << status;
        EXPECT_FALSE(timeline.entries.front().offline) << status;
        EXPECT_FALSE(filesExist()) << status;
    }
}

// The first case signs out, which removes the cached snapshot too. The later ones write only a
// credential, so each must give an empty snapshot that is not offline.
TEST_F(ProviderTest, NoUsableCredentialSendsNothing) {
    const std::pair<const char*, std::function<void()>> cases[] = {
        {"no credential", [] { WidgetData::publish("{}", "", "", true); }},
        {"token not a text",
         [&] {
             WidgetData::write({{"token", 5}, {"server", server.url("")}}, "credential.json");
         }},
        {"empty token",
         [&] {
             WidgetData::write({{"token", ""}, {"server", server.url("")}}, "credential.json");
         }},
        {"token with a line break",
         [&] {
             // Placed in a header as it stands, this token would end the Authorization line and
             // begin another header, so it must be refused before a request is built.
             WidgetData::write({{"token", "a\r\nX-Evil: 1"}, {"server", server.url("")}},
                               "credential.json");
         }},
        {"refused server",
         [] {
             // Plain HTTP is accepted only for local hosts, and this address is not one, so the
             // token must not be sent there.
             WidgetData::write({{"token", "t"}, {"server", "http://203.0.113.7"}},
                               "credential.json");
         }},
    };
    for (const auto& [name, prepare] : cases) {
        prepare();
        const Timeline timeline = timelineNow();
        // With no sessions to add entries, just the two fixed ones are left: now and the next
        // midnight.
        ASSERT_EQ(timeline.entries.size(), 2u) << name;
        EXPECT_EQ(timeline.entries.front().snapshot, json::object()) << name;
        EXPECT_FALSE(timeline.entries.front().offline) << name;
        // The widget must look again within 15 minutes, rather than wait for the entry at
        // midnight.
        EXPECT_LE(timeline.reloadAfter, timeline.entries.front().date + 15min) << name;
    }
    // Checked once after all cases: one request from any case that names this server would raise
    // the count.
    EXPECT_EQ(requests, 0);
}

TEST_F(ProviderTest, LateAnswerOfAReplacedCredentialIsDropped) {
    const json newer = {{"loggedIn", true}, {"date", "2026-02-02"}};
    // The app publishes anew while the request is under way; the 401 then deletes nothing.
    answer = [&](httplib::Response& r) {
        // Publishing inside the handler puts the change after the request was sent and before its
        // answer arrives, without any timing to get right.
        WidgetData::publish(newer.dump(), "tok-2", server.url(""), true);
        r.status = 401;
    };
    Timeline timeline = timelineNow();
    EXPECT_EQ(timeline.entries.front().snapshot, newer);
    EXPECT_FALSE(timeline.entries.front().offline);
    // The 401 was meant for tok-1, so the newer credential must survive it.
    EXPECT_EQ(WidgetData::read(WidgetData::credentialFile)["token"], "tok-2");

    // The app signs out while the request is under way; the answer is not stored.
    answer = [&](httplib::Response& r) {
        WidgetData::publish("{}", "", "", true);
        r.set_content(R"({"loggedIn":true})", "application/json");
    };
    // Starts from the tok-2 credential that the first half left, so a request does go out before
    // the handler signs out.
    timeline = timelineNow();
    EXPECT_EQ(timeline.entries.front().snapshot, json::object());
    EXPECT_FALSE(timeline.entries.front().offline);
    EXPECT_FALSE(filesExist());
}

TEST_F(ProviderTest, UnreachableServerShowsTheCacheOffline) {
    // Nothing listens on the published address any more, so the request fails without an HTTP
    // status.
    server.stop();
    const Timeline timeline = timelineNow();
    EXPECT_EQ(timeline.entries.front().snapshot, kCached);
    EXPECT_TRUE(timeline.entries.front().offline);

    // Signing out first clears the old files. Publishing again and removing the snapshot then
    // leaves a credential with no cache, the case in which offline comes with an empty snapshot.
    WidgetData::publish("{}", "", "", true);
    WidgetData::publish("{}", "tok", server.url(""), true);
    fs::remove(*WidgetData::container() / "schedule.json");
    const Timeline empty = timelineNow();
    EXPECT_EQ(empty.entries.front().snapshot, json::object());
    EXPECT_TRUE(empty.entries.front().offline);
}

TEST_F(ProviderTest, ServerThatNeverAnswersTimesOut) {
    answer = [&](httplib::Response&) { server.waitUntilReleased(); };
    const auto started = std::chrono::steady_clock::now();
    const Timeline timeline = timelineNow();
    EXPECT_TRUE(timeline.entries.front().offline);
    EXPECT_EQ(timeline.entries.front().snapshot, kCached);
    // The lower bound shows that the wait was ended by the usual timeout and not by an early
    // error. It is set below that timeout to leave some room.
    EXPECT_GE(std::chrono::steady_clock::now() - started, 7s);
    server.stop();
}

// Uses no fixture, so there is no server, and only the snapshot file is written, without a
// credential.
TEST(ScheduleProviderPreview, SnapshotAndPlaceholderNeedNoNetwork) {
    WidgetData::write(kCached, WidgetData::scheduleFile);
    std::optional<ScheduleEntry> preview;
    ScheduleProvider().getSnapshot([&](ScheduleEntry entry) { preview = std::move(entry); });
    // Checked at once without waiting, so the callback must already have run when getSnapshot
    // returns.
    ASSERT_TRUE(preview);
    EXPECT_EQ(preview->snapshot, kCached);
    EXPECT_FALSE(preview->offline);
    EXPECT_EQ(ScheduleProvider().placeholder().snapshot, json::object());
}

// Each layout drawn to a PNG has the card's size (at twice the pixels) and is not blank.
TEST(WidgetPng, EveryLayoutDrawsAFullCard) {
    const auto now = std::chrono::system_clock::now();
    json sessions = json::array();
    // Five sessions with ids R0 to R4 give the layouts rows to draw, and the Chinese name needs
    // glyphs beyond the Latin ones.
    for (int i = 0; i < 5; ++i)
        sessions.push_back({{"start", "09:00"},
                            {"end", "09:50"},
                            {"name", "来访者"},
                            {"id", "R" + std::to_string(i)},
                            {"endEpoch", 1}});
    const json snapshot = {
        {"loggedIn", true}, {"date", localDateText(now)}, {"count", 5}, {"sessions", sessions}};
    for (const auto& widget : TaVuWidgets::body) {
        for (const bool redacted : {false, true}) {
            const CardLayout layout = cardFor(widget, {now, snapshot, false, {}}).layout(now);
            // The kind and the "-r" suffix give each image its own file, so the redacted card does
            // not overwrite the plain one.
            const fs::path file =
                test::home() / (std::string(widget.kind) + (redacted ? "-r.png" : ".png"));
            ASSERT_TRUE(writeCardPng(layout, file, redacted));
            cairo_surface_t* image = cairo_image_surface_create_from_png(file.c_str());
            // cairo reports a missing or broken file through the surface's status and not with a
            // null pointer, so this comes before any use of the image.
            ASSERT_EQ(cairo_surface_status(image), CAIRO_STATUS_SUCCESS);
            // Two pixels per unit, rounded up: a layout 364 wide must give an image 728 pixels
            // wide.
            EXPECT_EQ(cairo_image_surface_get_width(image),
                      static_cast<int>(std::ceil(layout.width * 2)));
            EXPECT_EQ(cairo_image_surface_get_height(image),
                      static_cast<int>(std::ceil(layout.height * 2)));
            const auto* data = cairo_image_surface_get_data(image);
            // Rows are found by the stride, in bytes, since a row in memory may be longer than its
            // pixels; each pixel takes 4 bytes.
            const int stride = cairo_image_surface_get_stride(image);
            std::set<std::uint32_t> colours;
            // Every third pixel in both directions is enough: an image of 728 by 440 gives 243 by
            // 147 samples, or 35,721.
            for (int y = 0; y < cairo_image_surface_get_height(image); y += 3)
                for (int x = 0; x < cairo_image_surface_get_width(image); x += 3)
                    colours.insert(
                        *reinterpret_cast<const std::uint32_t*>(data + y * stride + x * 4));
            // The smoothed edges of text and shapes give many shades, while an empty background
            // has few, so more than 50 colours means that something was drawn. The redacted cards
            // must pass this too.
            EXPECT_GT(colours.size(), 50u) << widget.kind << " looks blank";
            cairo_surface_destroy(image);
        }
    }
}

} // namespace
} // namespace tavu
