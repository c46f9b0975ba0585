#include "navigation_policy.h"

#include "url.h"

namespace tavu {

NavigationDecision decideNavigation(std::optional<std::string_view> url) {
    if (!url)
        return NavigationDecision::Cancel;
    const auto parsed = Url::parse(*url);
    if (!parsed)
        return NavigationDecision::Cancel;
    const std::string_view scheme = parsed->scheme();
    if (scheme == "tavu" && parsed->host() == "localhost")
        return NavigationDecision::Allow;
    const bool web = scheme == "https" || scheme == "http";
    return web ? NavigationDecision::CancelAndOpenExternally : NavigationDecision::Cancel;
}

} // namespace tavu
