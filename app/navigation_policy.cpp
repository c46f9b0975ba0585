#include "navigation_policy.h"

#include "parsed_uri.h"

namespace tavu {

NavigationDecision decideNavigation(std::optional<std::string_view> url) {
    if (!url)
        return NavigationDecision::Cancel;
    const ParsedUri parsed(*url);
    if (!parsed.valid())
        return NavigationDecision::Cancel;
    const UriUriA& uri = parsed.uri();
    const std::string_view scheme = ParsedUri::text(uri.scheme);
    if (scheme == "tavu" && ParsedUri::present(uri.hostText) &&
        ParsedUri::text(uri.hostText) == "localhost")
        return NavigationDecision::Allow;
    const bool web = scheme == "https" || scheme == "http";
    return web ? NavigationDecision::CancelAndOpenExternally : NavigationDecision::Cancel;
}

} // namespace tavu
