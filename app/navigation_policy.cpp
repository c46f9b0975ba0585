/*
 * Sorts a navigation by scheme and host; the app's own origin is tested first, and what is neither
 * that nor a web link is cancelled.
 */
#include "navigation_policy.h"

#include "url.h"

namespace tavu {

NavigationDecision decideNavigation(std::optional<NavigationTarget> target) {
    if (!target)
        return NavigationDecision::Cancel;
    if (isAppOrigin(target->scheme, target->host))
        return NavigationDecision::Allow;
    const bool web = target->scheme == "https" || target->scheme == "http";
    return web ? NavigationDecision::CancelAndOpenExternally : NavigationDecision::Cancel;
}

} // namespace tavu
