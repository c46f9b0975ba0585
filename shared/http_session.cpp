#include "http_session.h"

#include "unique_handle.h"

#include <map>
#include <mutex>
#include <thread>

#include <curl/curl.h>

namespace tavu {
namespace {

struct Transfer {
    HttpRequest request;
    HttpSession::Completion completion;
    UniquePtr<CURL, curl_easy_cleanup> easy;
    UniquePtr<curl_slist, curl_slist_free_all> headers;
    std::string body;
    bool tooLarge = false;
};

std::size_t collectBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    if (transfer.body.size() + length > transfer.request.maxBodyBytes) {
        transfer.tooLarge = true;
        return CURL_WRITEFUNC_ERROR;
    }
    transfer.body.append(data, length);
    return length;
}

// Configures a fresh handle for `transfer`; false when curl cannot give one.
bool prepare(Transfer& transfer) {
    transfer.easy.reset(curl_easy_init());
    CURL* easy = transfer.easy.get();
    if (!easy)
        return false;
    for (const auto& header : transfer.request.headers)
        transfer.headers.reset(curl_slist_append(transfer.headers.release(), header.c_str()));
    curl_easy_setopt(easy, CURLOPT_URL, transfer.request.url.c_str());
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer.headers.get());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(transfer.request.timeout.count()));
    curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, collectBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_PRIVATE, &transfer);
    return true;
}

HttpResponse responseOf(Transfer& transfer, CURLcode result) {
    HttpResponse response;
    long status = 0;
    curl_easy_getinfo(transfer.easy.get(), CURLINFO_RESPONSE_CODE, &status);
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
    return response;
}

HttpResponse failure() {
    HttpResponse response;
    response.transportError = true;
    return response;
}

} // namespace

struct HttpSession::State {
    std::mutex mutex;
    std::vector<std::unique_ptr<Transfer>> incoming; // guarded by mutex
    bool stopping = false;                           // guarded by mutex
    UniquePtr<CURLM, curl_multi_cleanup> multi;
    std::thread worker;

    void run();
};

void HttpSession::State::run() {
    std::map<CURL*, std::unique_ptr<Transfer>> running;
    for (;;) {
        std::vector<std::unique_ptr<Transfer>> added;
        bool stop;
        {
            const std::lock_guard lock(mutex);
            added.swap(incoming);
            stop = stopping;
        }
        for (auto& transfer : added) {
            if (!stop && prepare(*transfer) &&
                curl_multi_add_handle(multi.get(), transfer->easy.get()) == CURLM_OK) {
                CURL* easy = transfer->easy.get();
                running.emplace(easy, std::move(transfer));
            } else {
                transfer->completion(failure());
            }
        }
        if (stop)
            break;
        int active = 0;
        curl_multi_perform(multi.get(), &active);
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(multi.get(), &queued)) {
            if (message->msg != CURLMSG_DONE)
                continue;
            auto node = running.extract(message->easy_handle);
            const CURLcode result = message->data.result;
            curl_multi_remove_handle(multi.get(), node.key());
            Transfer& transfer = *node.mapped();
            transfer.completion(responseOf(transfer, result));
        }
        curl_multi_poll(multi.get(), nullptr, 0, 1000, nullptr);
    }
    for (auto& [easy, transfer] : running) {
        curl_multi_remove_handle(multi.get(), easy);
        transfer->completion(failure());
    }
}

HttpSession::HttpSession() : state_(std::make_unique<State>()) {
    static std::once_flag curlReady;
    std::call_once(curlReady, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    state_->multi.reset(curl_multi_init());
    state_->worker = std::thread([state = state_.get()] { state->run(); });
}

HttpSession::~HttpSession() {
    {
        const std::lock_guard lock(state_->mutex);
        state_->stopping = true;
    }
    curl_multi_wakeup(state_->multi.get());
    state_->worker.join();
}

void HttpSession::send(HttpRequest request, Completion completion) {
    auto transfer = std::make_unique<Transfer>();
    transfer->request = std::move(request);
    transfer->completion = std::move(completion);
    {
        const std::lock_guard lock(state_->mutex);
        state_->incoming.push_back(std::move(transfer));
    }
    curl_multi_wakeup(state_->multi.get());
}

} // namespace tavu
