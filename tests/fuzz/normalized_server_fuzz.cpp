// Properties of the address rules on arbitrary text: no crash; an accepted result is a fixed
// point; it holds no user info, path, query or fragment; "http" only with a local host.
#include "widget_data.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <uriparser/Uri.h>

namespace {

void require(bool condition) {
    if (!condition)
        std::abort();
}

bool isLocalForHttp(std::string_view host) {
    // Independent restatement of which hosts plain HTTP may reach.
    std::string test;
    for (char c : host)
        if (c != '[' && c != ']')
            test += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    if (test == "localhost" || test == "::1")
        return true;
    if (test.size() > 5 && test[4] == ':' &&
        (test.starts_with("fc") || test.starts_with("fd") || test.starts_with("fe8") ||
         test.starts_with("fe9") || test.starts_with("fea") || test.starts_with("feb")))
        return true;
    unsigned a = 0, b = 0, c = 0, d = 0;
    char tail = 0;
    if (std::sscanf(test.c_str(), "%u.%u.%u.%u%c", &a, &b, &c, &d, &tail) != 4)
        return false;
    return a == 10 || a == 127 || (a == 172 && b >= 16 && b <= 31) || (a == 192 && b == 168);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto result = tavu::WidgetData::normalizedServer(text);
    if (!result)
        return 0;
    require(tavu::WidgetData::normalizedServer(*result) == result);

    UriUriA uri{};
    const char* error = nullptr;
    require(uriParseSingleUriExA(&uri, result->data(), result->data() + result->size(), &error) ==
            URI_SUCCESS);
    require(!uri.userInfo.first && !uri.pathHead && !uri.query.first && !uri.fragment.first);
    const std::string_view scheme(uri.scheme.first, uri.scheme.afterLast - uri.scheme.first);
    const std::string_view host(uri.hostText.first, uri.hostText.afterLast - uri.hostText.first);
    require(scheme == "https" || scheme == "http");
    require(!host.empty());
    if (scheme == "http")
        require(isLocalForHttp(host));
    uriFreeUriMembersA(&uri);
    return 0;
}
