#include "launch_action.h"

#include "bridge.h"
#include "local_content.h"
#include "parsed_uri.h"

#include <algorithm>
#include <array>

namespace tavu {
namespace {

constexpr std::array<std::string_view, 5> kLaunchHosts = {"booking", "client-create", "schedule",
                                                          "flash", "record"};
constexpr std::size_t kLongestRecordId = 100;

std::string_view text(const UriTextRangeA& range) {
    return ParsedUri::text(range);
}

bool isIdCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
}

// The URL's path as written ("/a/b/"), from the parsed segments.
std::string rawPath(const UriUriA& uri) {
    std::string path;
    for (const UriPathSegmentA* segment = uri.pathHead; segment; segment = segment->next)
        (path += '/') += text(segment->text);
    return path;
}

} // namespace

std::optional<std::string> launchActionFor(std::string_view url) {
    const ParsedUri parsed(url);
    if (!parsed.valid() || text(parsed.uri().scheme) != "tavu" || !parsed.uri().hostText.first)
        return std::nullopt;
    const std::string_view host = text(parsed.uri().hostText);
    if (std::ranges::find(kLaunchHosts, host) == kLaunchHosts.end())
        return std::nullopt;
    if (host != "record")
        return std::string(host);
    // The decoded path without a trailing "/", less its first character, is the identifier.
    auto path = percentDecodedPath(rawPath(parsed.uri()));
    if (!path)
        return std::nullopt;
    if (path->size() > 1 && path->back() == '/')
        path->pop_back();
    if (path->empty())
        return std::nullopt;
    const std::string id = path->substr(1);
    if (id.empty() || id.size() > kLongestRecordId || !std::ranges::all_of(id, isIdCharacter))
        return std::nullopt;
    return "record:" + id;
}

std::string launchScript(std::string_view action) {
    return "window.dispatchEvent(new CustomEvent('tavu:launch',{detail:" + jsonString(action) +
           "}))";
}

} // namespace tavu
