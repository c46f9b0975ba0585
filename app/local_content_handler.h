#pragma once

#include <filesystem>
#include <functional>
#include <optional>

#include <webkit/webkit.h>

namespace tavu {

// Answers the "tavu" scheme from the package folder "www": each request is finished exactly
// once, synchronously, with the whole file (status 200, Content-Type and
// Access-Control-Allow-Origin: *) or with an error.
class LocalContentHandler {
  public:
    using RootProvider = std::function<std::optional<std::filesystem::path>()>;

    // `contentRoot` is asked again for every request; by default <package data>/www.
    explicit LocalContentHandler(RootProvider contentRoot = defaultContentRoot);

    void start(WebKitURISchemeRequest* request) const;

    // The file that answers a request for `path` (as written in the URL, percent-encoded);
    // nullopt when the path leaves the content root or there is no root.
    std::optional<std::filesystem::path> fileFor(std::string_view path) const;

    static std::optional<std::filesystem::path> defaultContentRoot();

  private:
    RootProvider contentRoot_;
};

// The error domain of requests outside the content root (LocalContentError::BadUrl), of files
// that cannot be read (NotFound) and of requests that cannot be answered at all (Unavailable).
// Their messages are for the user.
GQuark localContentErrorQuark();
enum class LocalContentError { BadUrl = 1, Unavailable = 2, NotFound = 3 };

} // namespace tavu
