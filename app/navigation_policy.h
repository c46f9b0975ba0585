#pragma once

#include <optional>
#include <string_view>

namespace tavu {

enum class NavigationDecision {
    Allow,                   // the app's own content: rebuild the bridge, then load
    Cancel,                  // anything else
    CancelAndOpenExternally, // a web link: cancel, then hand it to the desktop
};

// Where a navigation goes, as the web engine reads its URL: the engine hands over URLs in its
// own form (a query may hold "[", "|" or "^" unescaped), so the decision rests on the scheme
// and host it found, never on a stricter parse of the text.
struct NavigationTarget {
    std::string_view scheme;
    std::optional<std::string_view> host; // nullopt for a URL without an authority
};

// Only tavu://localhost loads in the web view; https and http links go to the desktop.
// A navigation without a URL is cancelled.
NavigationDecision decideNavigation(std::optional<NavigationTarget> target);

} // namespace tavu
