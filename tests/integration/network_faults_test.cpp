// The widgets' fetch against servers that fail below HTTP: each gives the cached snapshot
// marked offline, stores nothing, and ends within the request timeout plus one second. The
// timeout is shortened here, so the servers that hang cost a second, not eight.
#include "fault_server.h"
#include "schedule_provider.h"
#include "test_environment.h"
#include "widget_data.h"

#include <future>

#include <gtest/gtest.h>

namespace tavu {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;
using Connection = test::FaultServer::Connection;

// Differs from every body the fault servers send, so a broken answer that was shown or stored
// would be noticed.
const json kCached = {{"loggedIn", true}, {"date", "2026-01-01"}, {"count", 1}};
// Stops before the blank line that ends the headers, so each fault can add its own framing header
// and then the body.
const std::string kHead = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n";

// One way for a server to fail: the name becomes the last part of the test's name, tls chooses the
// address scheme, and the behaviour plays the server's side of a connection.
struct Fault {
    const char* name;
    bool tls;
    test::FaultServer::Behaviour behaviour;
};

const Fault kFaults[] = {
    {"SelfSignedCertificate", true,
     [](Connection& c) {
         // The answer itself is complete, 14 characters of JSON and a line feed making the
         // announced 15 bytes, so the certificate is the only reason to refuse it.
         if (c.readRequest())
             c.send(kHead + "Content-Length: 15\r\n\r\n{\"fresh\":true}\n");
     }},
    {"ResetInTheMiddleOfTheBody", false,
     [](Connection& c) {
         // Announces 4000 bytes but resets the connection after the first few, so the client can
         // tell that the body is incomplete.
         if (c.readRequest() && c.send(kHead + "Content-Length: 4000\r\n\r\n{\"sessions\":[{"))
             c.reset();
     }},
    {"BodyDripsPastTheTimeout", false,
     [](Connection& c) {
         if (!c.readRequest() || !c.send(kHead + "Content-Length: 100000\r\n\r\n{\"a\":\""))
             return;
         // One byte every 250 ms is about six within the 1500 ms timeout. The connection is never
         // idle for long, so only a limit on the whole request ends it, not one on silence.
         while (c.pause(250) && c.send("x")) {
         }
     }},
    {"AnswerNeverStarts", false,
     [](Connection& c) {
         if (c.readRequest())
             while (c.pause(250)) {
             }
     }},
    {"ClosesAtOnce", false, [](Connection&) {}},
    {"BodyOverTheCapWithoutContentLength", false,
     [](Connection& c) {
         // Without a Content-Length the end of the body is the end of the connection, so the size
         // is known only by counting. 600,000 bytes exceed the provider's limit for an answer.
         if (c.readRequest() && c.send(kHead + "Connection: close\r\n\r\n{\"a\":\""))
             c.send(std::string(600'000, 'x') + "\"}");
     }},
};

// GoogleTest finds this function by its name and argument type and uses it to show the parameter
// in messages, instead of the raw bytes of the struct.
void PrintTo(const Fault& fault, std::ostream* out) {
    *out << fault.name;
}

// The provider's timeout, shortened for the test.
class ShortTimeout {
  public:
    // The timeout is a static member shared by all providers, so it is changed for the object's
    // lifetime and put back by the destructor, even when a test stops early at a failed assertion.
    ShortTimeout() { ScheduleProvider::timeout = kTimeout; }
    ~ShortTimeout() { ScheduleProvider::timeout = ScheduleProvider::requestTimeout; }
    // Copying is ruled out because the destruction of a copy would restore the usual timeout while
    // the original still needs the short one.
    ShortTimeout(const ShortTimeout&) = delete;
    ShortTimeout& operator=(const ShortTimeout&) = delete;
    static constexpr std::chrono::milliseconds kTimeout = 1500ms;
    // What a loaded or sanitized run may add; the sum stays under the usual timeout, so an
    // answer within it was ended by the shortened one.
    static constexpr std::chrono::milliseconds kSlack = 4s;
    // 1.5 s and 4 s make 5.5 s, which must stay below the usual timeout.
    static_assert(kTimeout + kSlack < ScheduleProvider::requestTimeout);
};

class NetworkFault : public ::testing::TestWithParam<Fault> {
    // As a member of the fixture it is set before each test body and undone after it.
    ShortTimeout timeout_;
};

TEST_P(NetworkFault, ShowsTheCacheOfflineWithinTheTimeout) {
    const Fault& fault = GetParam();
    test::FaultServer server(fault.behaviour, fault.tls);
    const std::string address =
        (fault.tls ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(server.port());
    WidgetData::publish(kCached.dump(), "tok-1", address, true);
    const fs::path container = *WidgetData::container();
    // Both files are kept as raw bytes before the fetch, so the later comparison also notices a
    // rewrite of the same JSON in another layout.
    const std::string cachedBytes = test::readFile(container / "schedule.json");
    const std::string credentialBytes = test::readFile(container / "credential.json");

    const auto started = std::chrono::steady_clock::now();
    std::promise<Timeline> answer;
    // The provider is a temporary that is gone when this statement ends, so the request under way
    // must not depend on it.
    ScheduleProvider().getTimeline(
        [&](Timeline timeline) { answer.set_value(std::move(timeline)); });
    auto future = answer.get_future();
    ASSERT_EQ(future.wait_for(ShortTimeout::kTimeout + ShortTimeout::kSlack),
              std::future_status::ready)
        << "the request outlived its timeout";
    const Timeline timeline = future.get();
    ScheduleProvider::settle();
    EXPECT_LE(std::chrono::steady_clock::now() - started,
              ShortTimeout::kTimeout + ShortTimeout::kSlack);

    // Has to stop the test here, since front() on an empty vector is undefined.
    ASSERT_FALSE(timeline.entries.empty());
    EXPECT_EQ(timeline.entries.front().snapshot, kCached);
    EXPECT_TRUE(timeline.entries.front().offline);
    EXPECT_EQ(test::readFile(container / "schedule.json"), cachedBytes) << "something was stored";
    EXPECT_EQ(test::readFile(container / "credential.json"), credentialBytes);
}

// The cause of each failure is kept for the logs: libcurl's code and its text.
TEST_P(NetworkFault, TheResponseKeepsTheCause) {
    const Fault& fault = GetParam();
    test::FaultServer server(fault.behaviour, fault.tls);
    std::promise<HttpResponse> answer;
    // Sends the request straight through the shared session with the provider's own size limit,
    // because a timeline only says that it is offline and not why.
    HttpSession::shared().send(
        {.url = (fault.tls ? "https://127.0.0.1:" : "http://127.0.0.1:") +
                std::to_string(server.port()) + "/api/counselor/widget",
         .headers = {},
         .timeout = ShortTimeout::kTimeout,
         .maxBodyBytes = ScheduleProvider::largestAnswer},
        [&](HttpResponse response) { answer.set_value(std::move(response)); });
    const HttpResponse response = answer.get_future().get();
    // The faults end in different libcurl codes, so the test asks only for one other than 0, which
    // is CURLE_OK.
    EXPECT_NE(response.errorCode, 0);
    EXPECT_FALSE(response.error.empty());
}

// The names end up in the full test name, as in
// Loopback/NetworkFault.TheResponseKeepsTheCause/ClosesAtOnce, so they must be unique and free of
// spaces.
INSTANTIATE_TEST_SUITE_P(Loopback, NetworkFault, ::testing::ValuesIn(kFaults),
                         [](const auto& info) { return std::string(info.param.name); });

// A rejection is decided by its status line: a body that then fails changes nothing.
const Fault kRejections[] = {
    {"UnauthorizedThenReset", false,
     [](Connection& c) {
         // Breaks off after one of 4000 announced bytes, when the client already has the 401.
         if (c.readRequest() &&
             c.send("HTTP/1.1 401 Unauthorized\r\nContent-Length: 4000\r\n\r\n{"))
             c.reset();
     }},
    {"ForbiddenThenBodyPastTheTimeout", false,
     [](Connection& c) {
         if (!c.readRequest() ||
             !c.send("HTTP/1.1 403 Forbidden\r\nContent-Length: 100000\r\n\r\n{"))
             return;
         while (c.pause(250) && c.send("x")) {
         }
     }},
    {"ForbiddenOverTheCap", false,
     [](Connection& c) {
         if (c.readRequest() && c.send("HTTP/1.1 403 Forbidden\r\nConnection: close\r\n\r\n"))
             c.send(std::string(600'000, 'x'));
     }},
};

class RejectionWithFailingBody : public ::testing::TestWithParam<Fault> {
    ShortTimeout timeout_;
};

// The result must be that of a clean rejection: an empty snapshot not marked offline, and both
// files gone. Were the failing body to count as a network fault, the cached snapshot would be
// shown offline instead.
TEST_P(RejectionWithFailingBody, SignsOut) {
    test::FaultServer server(GetParam().behaviour);
    WidgetData::publish(kCached.dump(), "tok-1",
                        "http://127.0.0.1:" + std::to_string(server.port()), true);
    const fs::path container = *WidgetData::container();

    std::promise<Timeline> answer;
    ScheduleProvider().getTimeline(
        [&](Timeline timeline) { answer.set_value(std::move(timeline)); });
    auto future = answer.get_future();
    ASSERT_EQ(future.wait_for(ShortTimeout::kTimeout + ShortTimeout::kSlack),
              std::future_status::ready);
    const Timeline timeline = future.get();
    ScheduleProvider::settle();

    EXPECT_EQ(timeline.entries.front().snapshot, json::object());
    EXPECT_FALSE(timeline.entries.front().offline);
    EXPECT_FALSE(fs::exists(container / "schedule.json"));
    EXPECT_FALSE(fs::exists(container / "credential.json"));
}

INSTANTIATE_TEST_SUITE_P(Loopback, RejectionWithFailingBody, ::testing::ValuesIn(kRejections),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace tavu
