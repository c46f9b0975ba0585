#pragma once
// The baselines' one GET of the day with libcurl, as the least a signed-in widget does: a fresh
// handle, compressed answers accepted, the body kept. The baselines are programs of their own,
// linked with what they measure alone: this header brings no code of the project's.
#include <string>

#include <curl/curl.h>

namespace tavu::bench {

// The body of `url`; empty when the GET failed or answered nothing.
inline std::string getWithCurl(const char* url) {
    std::string body;
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, url);
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(
        curl, CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t count, void* into) {
            static_cast<std::string*>(into)->append(data, size * count);
            return size * count;
        });
    const CURLcode done = curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    return done == CURLE_OK ? body : std::string();
}

} // namespace tavu::bench
