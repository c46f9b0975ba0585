/*
 * Parses a private heap copy of the text once with uriparser and hands out its parts as views into
 * that copy. The views stay valid while the Url, or the one it is moved into, lives. A moved-from
 * Url has no copy left and must not be asked for parts.
 */
#include "url.h"

#include <uriparser/Uri.h>

namespace tavu {
namespace {

std::optional<std::string_view> part(const UriTextRangeA& range) {
    if (!range.first)
        return std::nullopt;
    return std::string_view(range.first, static_cast<std::size_t>(range.afterLast - range.first));
}

} // namespace

// The parsed ranges point into `text`, which therefore never moves.
struct Url::Parsed {
    std::string text;
    UriUriA uri{};
    ~Parsed() { uriFreeUriMembersA(&uri); }
};

Url::Url(std::unique_ptr<Parsed> parsed) : parsed_(std::move(parsed)) {}
Url::Url(Url&&) noexcept = default;
Url& Url::operator=(Url&&) noexcept = default;
Url::~Url() = default;

std::optional<Url> Url::parse(std::string_view text) {
    auto parsed = std::make_unique<Parsed>();
    parsed->text = text;
    const char* error = nullptr;
    // Taken after the copy is made: a short string is stored inside the std::string object itself,
    // so the ranges hold only while Parsed stays in place.
    const char* first = parsed->text.data();
    if (uriParseSingleUriExA(&parsed->uri, first, first + parsed->text.size(), &error) !=
        URI_SUCCESS) {
        parsed->uri = UriUriA{}; // nothing to free
        return std::nullopt;
    }
    return Url(std::move(parsed));
}

std::string_view Url::scheme() const {
    return part(parsed_->uri.scheme).value_or("");
}
std::optional<std::string_view> Url::host() const {
    return part(parsed_->uri.hostText);
}
bool Url::bracketedHost() const {
    return parsed_->uri.hostData.ip6 != nullptr || parsed_->uri.hostData.ipFuture.first != nullptr;
}
std::optional<std::string_view> Url::port() const {
    return part(parsed_->uri.portText);
}
std::optional<std::string_view> Url::userInfo() const {
    return part(parsed_->uri.userInfo);
}
std::optional<std::string_view> Url::query() const {
    return part(parsed_->uri.query);
}
std::optional<std::string_view> Url::fragment() const {
    return part(parsed_->uri.fragment);
}

std::vector<std::string_view> Url::pathSegments() const {
    std::vector<std::string_view> segments;
    for (const UriPathSegmentA* segment = parsed_->uri.pathHead; segment; segment = segment->next)
        segments.push_back(part(segment->text).value_or(""));
    return segments;
}

// Each segment gets a slash before it, so "/a/b/", read as "a", "b" and "", comes out unchanged.
std::string Url::path() const {
    std::string path;
    for (const auto segment : pathSegments())
        (path += '/') += segment;
    return path;
}

} // namespace tavu
