/*
 * Turns a launch URL into the text of its action. Scheme and host are checked first, and a listed
 * host other than "record" is itself the answer; "record" goes on to the path, whose decoded text
 * must pass the length and character checks.
 */
#include "launch_action.h"

#include "local_content.h"
#include "url.h"

#include <algorithm>
#include <array>

namespace tavu {
namespace {

constexpr std::array<std::string_view, 5> kLaunchHosts = {"booking", "client-create", "schedule",
                                                          "flash", "record"};
constexpr std::size_t kLongestRecordId = 100;

bool isIdCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
}

} // namespace

std::optional<std::string> launchActionFor(std::string_view url) {
    const auto parsed = Url::parse(url);
    if (!parsed || parsed->scheme() != "tavu" || !parsed->host())
        return std::nullopt;
    const std::string_view host = *parsed->host();
    if (std::ranges::find(kLaunchHosts, host) == kLaunchHosts.end())
        return std::nullopt;
    if (host != "record")
        return std::string(host);
    // The decoded path without a trailing "/", less its first character, is the identifier.
    auto path = percentDecodedPath(parsed->path());
    if (!path)
        return std::nullopt;
    // "/a1/" becomes "/a1" and then "a1". A lone "/" is kept, and fails below as an empty
    // identifier.
    if (path->size() > 1 && path->back() == '/')
        path->pop_back();
    if (path->empty())
        return std::nullopt;
    // substr(1) needs the check above: on an empty path it would throw.
    const std::string id = path->substr(1);
    if (id.empty() || id.size() > kLongestRecordId || !std::ranges::all_of(id, isIdCharacter))
        return std::nullopt;
    return "record:" + id;
}

} // namespace tavu
