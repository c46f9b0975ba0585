#include "navigation_policy.h"

namespace tavu {

NavigationDecision decideNavigation(std::optional<NavigationTarget> target) {
    if (!target)
        return NavigationDecision::Cancel;
    if (target->scheme == "tavu" && target->host == "localhost")
        return NavigationDecision::Allow;
    const bool web = target->scheme == "https" || target->scheme == "http";
    return web ? NavigationDecision::CancelAndOpenExternally : NavigationDecision::Cancel;
}

} // namespace tavu
