/*
 * Runs HTTP requests through an HttpSession against a server in the same process and checks the
 * HttpResponse given to the completion callback. Each test registers its handlers, starts the
 * server and then sends, either blocking through the fixture's get or with callbacks of its own.
 * The fixture tests cover one request at a time: status, headers, redirects, timeout, body cap,
 * cookies and transport errors. The last two tests send several requests at once, to check what
 * ending a session does and which thread runs the callbacks.
 */
#include "http_session.h"
#include "loopback_server.h"

#include <condition_variable>
#include <future>
#include <mutex>

#include <curl/curl.h>
#include <gtest/gtest.h>

namespace tavu {
namespace {

using namespace std::chrono_literals;

// Makes the asynchronous send blocking: the callback hands its response to a promise and the
// caller waits on the future. Only the first call sets the promise, because a second set_value
// would throw; further calls just raise the count that is checked after the wait.
HttpResponse fetch(HttpSession& session, HttpRequest request) {
    std::promise<HttpResponse> answer;
    int calls = 0;
    session.send(std::move(request), [&](HttpResponse response) {
        if (++calls == 1)
            answer.set_value(std::move(response));
    });
    auto result = answer.get_future().get();
    EXPECT_EQ(calls, 1);
    return result;
}

class HttpSessionTest : public ::testing::Test {
  protected:
    // Declared before the session and so destroyed after it: the session ends while the server
    // object still exists.
    test::LoopbackServer server;
    HttpSession session;

    // The default cap is 1 << 20, or 1,048,576 bytes, so only tests that pass a smaller cap can
    // reach it with their short bodies.
    HttpResponse get(const std::string& path, std::size_t cap = 1 << 20,
                     std::chrono::milliseconds timeout = 8s,
                     std::vector<std::string> headers = {}) {
        return fetch(session, {server.url(path), std::move(headers), timeout, cap});
    }
};

// The handler sends the Authorization header back as the body, so one answer proves both
// directions. Status 201 differs from the usual 200, which shows that the real status is passed
// on.
TEST_F(HttpSessionTest, DeliversStatusBodyAndSendsTheGivenHeaders) {
    server.server.Get("/echo", [](const httplib::Request& request, httplib::Response& response) {
        response.status = 201;
        response.set_content(request.get_header_value("Authorization"), "text/plain");
    });
    server.start();
    const auto response = get("/echo", 1 << 20, 8s, {"Authorization: Bearer abc"});
    EXPECT_EQ(response.status, 201);
    EXPECT_EQ(response.body, "Bearer abc");
    EXPECT_FALSE(response.transportError);
    EXPECT_FALSE(response.tooLarge);
}

// The redirect target exists and would answer 200, so a session that followed the redirect would
// change both the status and the count.
TEST_F(HttpSessionTest, RedirectIsTheFinalResponse) {
    int followed = 0;
    server.server.Get("/moved", [](const httplib::Request&, httplib::Response& response) {
        response.set_redirect("/target", 302);
    });
    server.server.Get("/target", [&](const httplib::Request&, httplib::Response& response) {
        ++followed;
        response.set_content("{}", "application/json");
    });
    server.start();
    const auto response = get("/moved");
    EXPECT_EQ(response.status, 302);
    EXPECT_FALSE(response.transportError);
    EXPECT_EQ(followed, 0);
}

// The handler holds its answer back, so the 300 ms limit ends the request. No status line has
// arrived by then, hence an empty status rather than 0.
TEST_F(HttpSessionTest, StalledServerHitsTheTimeout) {
    server.server.Get("/stall", [&](const httplib::Request&, httplib::Response& response) {
        server.waitUntilReleased();
        response.set_content("late", "text/plain");
    });
    server.start();
    const auto response = get("/stall", 1 << 20, 300ms);
    EXPECT_TRUE(response.transportError);
    EXPECT_EQ(response.status, std::nullopt);
    server.stop();
}

// The cap is inclusive: 1000 bytes pass a cap of 1000 and fail a cap of 999. An answer over the
// cap keeps its status but loses its whole body, so a caller can't take a cut-off body for a
// complete one.
TEST_F(HttpSessionTest, BodyCapHoldsWithAndWithoutContentLength) {
    const std::string body(1000, 'x');
    server.server.Get("/sized", [&](const httplib::Request&, httplib::Response& response) {
        response.set_content(body, "text/plain");
    });
    server.server.Get("/chunked", [&](const httplib::Request&, httplib::Response& response) {
        response.set_chunked_content_provider("text/plain", [&](size_t, httplib::DataSink& sink) {
            // Ten writes of 100 bytes give the same 1000 bytes as the other handler, but without a
            // length announced up front, so the cap has to be applied as the data arrives.
            for (int i = 0; i < 10; ++i)
                sink.write(body.data(), 100);
            sink.done();
            return true;
        });
    });
    server.start();
    for (const std::string path : {"/sized", "/chunked"}) {
        const auto exact = get(path, 1000);
        EXPECT_EQ(exact.body.size(), 1000u) << path;
        EXPECT_FALSE(exact.tooLarge) << path;
        const auto over = get(path, 999);
        EXPECT_TRUE(over.tooLarge) << path;
        EXPECT_EQ(over.status, 200) << path;
        EXPECT_TRUE(over.body.empty()) << path;
    }
}

TEST_F(HttpSessionTest, CookiesAreNeverSentBack) {
    // The starting value tells two cases apart: an empty string at the end means that the second
    // handler ran and found no Cookie header, while "unset" would mean that it did not run.
    std::string cookieSeen = "unset";
    server.server.Get("/set", [](const httplib::Request&, httplib::Response& response) {
        response.set_header("Set-Cookie", "session=secret; Path=/");
        response.set_content("ok", "text/plain");
    });
    server.server.Get("/check", [&](const httplib::Request& request, httplib::Response& response) {
        cookieSeen = request.get_header_value("Cookie");
        response.set_content("ok", "text/plain");
    });
    server.start();
    get("/set");
    get("/check");
    EXPECT_EQ(cookieSeen, "");
}

TEST_F(HttpSessionTest, TransportErrorsAreReportedOnceWithTheirCause) {
    // Starting and stopping the server yields a port number that was just in use and has no
    // listener now, so connecting to it is refused.
    server.start();
    const int closedPort = server.port();
    server.stop();
    struct Case {
        std::string url;
        int code; // libcurl's
    };
    const Case cases[] = {
        {"http://127.0.0.1:" + std::to_string(closedPort) + "/", CURLE_COULDNT_CONNECT},
        {"not a url", CURLE_URL_MALFORMAT},
        {"file:///etc/passwd", CURLE_UNSUPPORTED_PROTOCOL},
    };
    for (const auto& c : cases) {
        // The cap is left at the request's default; with no body to read, only the 2 s limit
        // matters here.
        const auto response = fetch(session, {c.url, {}, 2s});
        EXPECT_TRUE(response.transportError) << c.url;
        EXPECT_EQ(response.errorCode, c.code) << c.url;
        EXPECT_FALSE(response.error.empty()) << c.url;
    }
}

// Ends a session while three transfers are stalled. Its destructor has to finish each of them with
// a transport error and run the callbacks before it returns, since the counts are checked right
// after the scope without waiting.
TEST(HttpSession, RequestsInFlightCompleteWhenTheSessionEnds) {
    test::LoopbackServer server;
    std::mutex mutex;
    std::condition_variable arrival;
    int arrived = 0; // guarded by mutex
    server.server.Get("/stall", [&](const httplib::Request&, httplib::Response&) {
        {
            const std::lock_guard lock(mutex);
            ++arrived;
        }
        arrival.notify_all();
        server.waitUntilReleased();
    });
    server.start();
    // Declared outside the session's scope because the callbacks write to both while the session
    // is being destroyed.
    std::atomic<int> completions = 0;
    std::atomic<bool> failed = false;
    {
        HttpSession session;
        for (int i = 0; i < 3; ++i)
            session.send({server.url("/stall"), {}, 30s}, [&](HttpResponse response) {
                failed = response.transportError;
                ++completions;
            });
        // Every transfer is under way: the server holds all three.
        std::unique_lock lock(mutex);
        // The predicate also covers requests that arrived before the wait began. The requests' own
        // 30 s limit is longer than this 10 s wait, so a timeout can't be what ends them.
        ASSERT_TRUE(arrival.wait_for(lock, 10s, [&] { return arrived == 3; }));
    }
    EXPECT_EQ(completions, 3);
    EXPECT_TRUE(failed);
}

TEST(HttpSession, CompletionsRunOneAtATimeOnOneThread) {
    test::LoopbackServer server;
    server.server.Get("/", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("ok", "text/plain");
    });
    server.start();
    HttpSession session;
    std::mutex mutex;
    std::set<std::thread::id> threads;
    std::atomic<int> inside = 0;
    std::atomic<int> overlap = 0;
    std::promise<void> done;
    std::atomic<int> remaining = 20;
    for (int i = 0; i < 20; ++i)
        session.send({server.url("/"), {}, 8s}, [&](HttpResponse) {
            // Counts the callbacks that are running at this moment. The short sleep below keeps
            // each one inside long enough for a second thread to be noticed.
            if (++inside > 1)
                ++overlap;
            {
                const std::lock_guard lock(mutex);
                threads.insert(std::this_thread::get_id());
            }
            std::this_thread::sleep_for(1ms);
            --inside;
            // The countdown comes after the thread id is stored, so once the promise is set all 20
            // ids are in the set and the test can read it without the lock.
            if (--remaining == 0)
                done.set_value();
        });
    done.get_future().wait();
    EXPECT_EQ(overlap, 0);
    EXPECT_EQ(threads.size(), 1u);
    // The callbacks' one thread must belong to the session, not be the thread that called send.
    EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
}

} // namespace
} // namespace tavu
