#include "navigation_policy.h"

#include <uriparser/Uri.h>

namespace tavu {
namespace {

std::string_view text(const UriTextRangeA& range) {
    return range.first ? std::string_view(range.first, range.afterLast - range.first)
                       : std::string_view();
}

} // namespace

NavigationDecision decideNavigation(std::optional<std::string_view> url) {
    if (!url)
        return NavigationDecision::Cancel;
    UriUriA uri{};
    const char* error = nullptr;
    if (uriParseSingleUriExA(&uri, url->data(), url->data() + url->size(), &error) != URI_SUCCESS)
        return NavigationDecision::Cancel;
    const std::string_view scheme = text(uri.scheme);
    const bool own = scheme == "tavu" && uri.hostText.first && text(uri.hostText) == "localhost";
    const bool web = scheme == "https" || scheme == "http";
    uriFreeUriMembersA(&uri);
    if (own)
        return NavigationDecision::Allow;
    return web ? NavigationDecision::CancelAndOpenExternally : NavigationDecision::Cancel;
}

} // namespace tavu
