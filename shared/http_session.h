#pragma once

#include <chrono>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavu {

struct HttpRequest {
    std::string url;
    std::vector<std::string> headers; // "Name: value"
    std::chrono::milliseconds timeout{60'000};
    std::size_t maxBodyBytes = std::numeric_limits<std::size_t>::max();
};

struct HttpResponse {
    std::optional<long> status;  // present when a status line arrived, even if the body failed
    std::string body;            // empty when tooLarge or transportError
    bool transportError = false; // the exchange failed: connection, timeout, TLS, bad URL...
    bool tooLarge = false;       // the body passed maxBodyBytes; reading stopped there
    // Why the exchange failed, for the logs: libcurl's code (0 when it did not come that far)
    // and its text ("Connection refused", "Operation timed out after 8001 milliseconds…",
    // or ours when the library is missing or the session ended). Empty on success.
    int errorCode = 0;
    std::string error;
};

// An ephemeral HTTP client: no cookie engine, no cache, nothing written to disk, redirects
// never followed (a 3xx is the final response), TLS verification on. Each request gets a
// fresh handle; all transfers run on one worker thread of the session, which also runs every
// completion, one after another. Each completion is called exactly once, also when the
// session is destroyed first (then with transportError).
class HttpSession {
  public:
    using Completion = std::function<void(HttpResponse)>;

    HttpSession();
    ~HttpSession();
    HttpSession(const HttpSession&) = delete;
    HttpSession& operator=(const HttpSession&) = delete;

    // The process's one session, created on first use and never destroyed: completions may
    // still run while the process exits.
    static HttpSession& shared();

    // GET `request.url`; returns at once.
    void send(HttpRequest request, Completion completion);

  private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace tavu
