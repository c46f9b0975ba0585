#pragma once

#include "navigation_policy.h"

#include <optional>
#include <string>

namespace tavu {

// The scheme and host of a URI as the web engine reads them. The engine gives its URLs in its
// own form, which a strict parse may refuse ("?a[1]=b"), so decisions on the engine's URLs
// rest on what the engine itself found.
struct EngineOrigin {
    std::string scheme;
    std::optional<std::string> host; // nullopt for a URL without a host

    std::optional<NavigationTarget> target() const {
        return NavigationTarget{scheme,
                                host ? std::optional<std::string_view>(*host) : std::nullopt};
    }
};

// nullopt without a URI.
std::optional<EngineOrigin> engineOrigin(const char* uri);

} // namespace tavu
