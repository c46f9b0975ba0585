#pragma once

#include <optional>
#include <string_view>

namespace tavu {

enum class NavigationDecision {
    Allow,                   // the app's own content: rebuild the bridge, then load
    Cancel,                  // anything else
    CancelAndOpenExternally, // a web link: cancel, then hand it to the desktop
};

// Only tavu://localhost loads in the web view; https and http links go to the desktop.
// A URL that is absent or cannot be parsed is cancelled.
NavigationDecision decideNavigation(std::optional<std::string_view> url);

} // namespace tavu
