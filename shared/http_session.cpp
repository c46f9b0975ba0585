/*
 * Runs HTTP GET requests on one worker thread over a libcurl multi handle. send() queues a
 * transfer under the mutex and wakes the worker, which takes the queue, starts and drives the
 * transfers, and calls the completion on that same worker thread. Without the library the worker
 * still runs, but only to answer requests with a failure. Ending a session raises the stop flag,
 * wakes the worker and joins it; transfers still running then complete with a failure.
 */
#include "http_session.h"

#include "unique_handle.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include <curl/curl.h>
#include <dlfcn.h>

namespace tavu {
namespace {

// libcurl, loaded with the first session: a program that never fetches (a card drawn signed
// out, the gallery's listing) maps neither it nor its TLS, Kerberos and directory libraries,
// several megabytes at every start.
struct Curl {
    CURLcode (*globalInit)(long);
    CURL* (*easyInit)();
    void (*easyCleanup)(CURL*);
    CURLcode (*easySetopt)(CURL*, CURLoption, ...);
    CURLcode (*easyGetinfo)(CURL*, CURLINFO, ...);
    curl_slist* (*slistAppend)(curl_slist*, const char*);
    void (*slistFreeAll)(curl_slist*);
    CURLM* (*multiInit)();
    CURLMcode (*multiCleanup)(CURLM*);
    CURLMcode (*multiAddHandle)(CURLM*, CURL*);
    CURLMcode (*multiRemoveHandle)(CURLM*, CURL*);
    CURLMcode (*multiPerform)(CURLM*, int*);
    CURLMsg* (*multiInfoRead)(CURLM*, int*);
    CURLMcode (*multiPoll)(CURLM*, curl_waitfd*, unsigned, int, int*);
    CURLMcode (*multiWakeup)(CURLM*);
    const char* (*easyStrerror)(CURLcode);

    // The library, initialised once; nullptr when it cannot be loaded (every request fails).
    static const Curl* get() {
        // The static is initialised once even when threads race for it, and a failed load is
        // remembered too, so later calls return nullptr without trying again.
        static const std::optional<Curl> loaded = []() -> std::optional<Curl> {
            void* library = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL); // kept for good
            if (!library)
                return std::nullopt;
            Curl curl{};
            const auto load = [library](auto& function, const char* name) {
                function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(
                    dlsym(library, name));
                return function != nullptr;
            };
            if (!(load(curl.globalInit, "curl_global_init") &&
                  load(curl.easyInit, "curl_easy_init") &&
                  load(curl.easyCleanup, "curl_easy_cleanup") &&
                  load(curl.easySetopt, "curl_easy_setopt") &&
                  load(curl.easyGetinfo, "curl_easy_getinfo") &&
                  load(curl.slistAppend, "curl_slist_append") &&
                  load(curl.slistFreeAll, "curl_slist_free_all") &&
                  load(curl.multiInit, "curl_multi_init") &&
                  load(curl.multiCleanup, "curl_multi_cleanup") &&
                  load(curl.multiAddHandle, "curl_multi_add_handle") &&
                  load(curl.multiRemoveHandle, "curl_multi_remove_handle") &&
                  load(curl.multiPerform, "curl_multi_perform") &&
                  load(curl.multiInfoRead, "curl_multi_info_read") &&
                  load(curl.multiPoll, "curl_multi_poll") &&
                  load(curl.multiWakeup, "curl_multi_wakeup") &&
                  load(curl.easyStrerror, "curl_easy_strerror")) ||
                curl.globalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK)
                return std::nullopt;
            return curl;
        }();
        return loaded ? &*loaded : nullptr;
    }
};

// This and the two below can dereference get() because a handle to free exists only after the
// library has loaded.
void easyCleanup(CURL* easy) {
    Curl::get()->easyCleanup(easy);
}
void slistFreeAll(curl_slist* list) {
    Curl::get()->slistFreeAll(list);
}
void multiCleanup(CURLM* multi) {
    Curl::get()->multiCleanup(multi);
}

// Must stay at one address from prepare() until its handle is removed, since libcurl keeps
// pointers to the object and its error buffer. The unique_ptr around it may move; the object may
// not.
struct Transfer {
    HttpRequest request;
    HttpSession::Completion completion;
    UniquePtr<CURL, easyCleanup> easy;
    UniquePtr<curl_slist, slistFreeAll> headers;
    std::string body;
    bool tooLarge = false;
    char error[CURL_ERROR_SIZE] = {}; // libcurl's detailed text of a failure
};

std::size_t collectBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    // With a limit of 10 and 8 bytes held, a chunk of 5 would make 13 and is refused whole, while
    // a chunk of 2 fits exactly. The error return aborts the transfer, and the flag lets
    // responseOf() tell this from a network failure.
    if (transfer.body.size() + length > transfer.request.maxBodyBytes) {
        transfer.tooLarge = true;
        return CURL_WRITEFUNC_ERROR;
    }
    transfer.body.append(data, length);
    return length;
}

// Configures a fresh handle for `transfer`; false when curl cannot give one.
bool prepare(const Curl& curl, Transfer& transfer) {
    transfer.easy.reset(curl.easyInit());
    CURL* easy = transfer.easy.get();
    if (!easy)
        return false;
    // Appending returns the list's head, so ownership is released for the call and taken back with
    // the result; a reset without the release would free the list just extended.
    for (const auto& header : transfer.request.headers)
        transfer.headers.reset(curl.slistAppend(transfer.headers.release(), header.c_str()));
    curl.easySetopt(easy, CURLOPT_URL, transfer.request.url.c_str());
    // The options pass through a variadic pointer with no type check, and libcurl reads the
    // numeric ones as long, hence the L suffixes and the cast.
    curl.easySetopt(easy, CURLOPT_HTTPGET, 1L);
    curl.easySetopt(easy, CURLOPT_HTTPHEADER, transfer.headers.get());
    curl.easySetopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    // A redirect is not followed: a 302 comes back as the response, with its own status.
    curl.easySetopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl.easySetopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl.easySetopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(transfer.request.timeout.count()));
    curl.easySetopt(easy, CURLOPT_ACCEPT_ENCODING, "");
    curl.easySetopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl.easySetopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    curl.easySetopt(easy, CURLOPT_WRITEFUNCTION, collectBody);
    curl.easySetopt(easy, CURLOPT_WRITEDATA, &transfer);
    curl.easySetopt(easy, CURLOPT_PRIVATE, &transfer);
    curl.easySetopt(easy, CURLOPT_ERRORBUFFER, transfer.error);
    return true;
}

HttpResponse responseOf(const Curl& curl, Transfer& transfer, CURLcode result) {
    HttpResponse response;
    long status = 0;
    curl.easyGetinfo(transfer.easy.get(), CURLINFO_RESPONSE_CODE, &status);
    // Tested first because the abort in collectBody() also ends with an error result, which the
    // later branches would report as a transport failure.
    if (transfer.tooLarge) {
        response.status = status;
        response.tooLarge = true;
    } else if (result == CURLE_OK && status != 0) {
        response.status = status;
        response.body = std::move(transfer.body);
    } else if (status != 0) {
        // The status line came, the body did not: the status stands, without a body.
        response.status = status;
        response.transportError = true;
    } else {
        response.transportError = true;
    }
    // Added on top of the branch taken above: a timeout after a 200 status line gives status 200,
    // no body, transportError and the timeout's code.
    if (result != CURLE_OK) {
        response.errorCode = result;
        response.error = transfer.error[0] ? transfer.error : curl.easyStrerror(result);
    }
    return response;
}

HttpResponse failure(const char* why) {
    HttpResponse response;
    response.transportError = true;
    response.error = why;
    return response;
}

} // namespace

struct HttpSession::State {
    const Curl* curl = Curl::get();
    std::mutex mutex;
    std::condition_variable wake;                    // without libcurl, for new transfers to fail
    std::vector<std::unique_ptr<Transfer>> incoming; // guarded by mutex
    bool stopping = false;                           // guarded by mutex
    UniquePtr<CURLM, multiCleanup> multi;
    std::thread worker;

    void run();
    void wakeUp() {
        // multi is set before the worker starts and stays unchanged until it is joined, so reading
        // it here needs no lock. Waking is the multi call that libcurl allows from another thread.
        if (multi)
            curl->multiWakeup(multi.get());
        wake.notify_one();
    }
};

void HttpSession::State::run() {
    std::map<CURL*, std::unique_ptr<Transfer>> running;
    for (;;) {
        std::vector<std::unique_ptr<Transfer>> added;
        bool stop;
        {
            std::unique_lock lock(mutex);
            if (!multi) // no library: nothing runs; wait for transfers to fail
                wake.wait(lock, [this] { return stopping || !incoming.empty(); });
            // One swap empties the queue and keeps the lock short. The completions below run
            // without the mutex, so one may call send() without deadlock.
            added.swap(incoming);
            stop = stopping;
        }
        for (auto& transfer : added) {
            if (!stop && multi && prepare(*curl, *transfer) &&
                curl->multiAddHandle(multi.get(), transfer->easy.get()) == CURLM_OK) {
                CURL* easy = transfer->easy.get();
                running.emplace(easy, std::move(transfer));
            } else {
                transfer->completion(failure(stop    ? "the HTTP session ended"
                                             : multi ? "libcurl could not start the request"
                                                     : "libcurl (libcurl.so.4) cannot be loaded"));
            }
        }
        if (stop)
            break;
        if (!multi)
            continue;
        int active = 0;
        curl->multiPerform(multi.get(), &active);
        int queued = 0;
        while (CURLMsg* message = curl->multiInfoRead(multi.get(), &queued)) {
            if (message->msg != CURLMSG_DONE)
                continue;
            auto node = running.extract(message->easy_handle);
            // Copied now, because removing the handle invalidates the message. The extracted node
            // keeps the transfer alive until its completion returns.
            const CURLcode result = message->data.result;
            curl->multiRemoveHandle(multi.get(), node.key());
            Transfer& transfer = *node.mapped();
            transfer.completion(responseOf(*curl, transfer, result));
        }
        // Sleeps until a socket is ready, a libcurl timer is due, wakeUp() is called or a second
        // passes. A wake-up that came before this call still ends it at once, so a send() made
        // since the swap is not left waiting.
        curl->multiPoll(multi.get(), nullptr, 0, 1000, nullptr);
    }
    // Handles are detached before running frees them, and both happen before the multi handle
    // itself is cleaned up.
    for (auto& [easy, transfer] : running) {
        curl->multiRemoveHandle(multi.get(), easy);
        transfer->completion(failure("the HTTP session ended"));
    }
}

HttpSession::HttpSession() : state_(std::make_unique<State>()) {
    if (state_->curl)
        state_->multi.reset(state_->curl->multiInit());
    state_->worker = std::thread([state = state_.get()] { state->run(); });
}

HttpSession::~HttpSession() {
    {
        const std::lock_guard lock(state_->mutex);
        // Set under the mutex so that the worker cannot miss it between testing its wait condition
        // and going to sleep.
        state_->stopping = true;
    }
    state_->wakeUp();
    state_->worker.join();
}

HttpSession& HttpSession::shared() {
    // Never deleted, so no join holds up the process's exit, and code running late in shutdown can
    // still reach the session.
    static HttpSession* const session = new HttpSession();
    return *session;
}

void HttpSession::send(HttpRequest request, Completion completion) {
    auto transfer = std::make_unique<Transfer>();
    transfer->request = std::move(request);
    transfer->completion = std::move(completion);
    {
        const std::lock_guard lock(state_->mutex);
        state_->incoming.push_back(std::move(transfer));
    }
    state_->wakeUp();
}

} // namespace tavu
