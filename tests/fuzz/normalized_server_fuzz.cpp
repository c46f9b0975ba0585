// Properties of the address rules on arbitrary text: no crash; an accepted result is a fixed
// point; it holds no user info, path, query or fragment, no white space or control character,
// no default port and only ports 1 to 65535; "http" only with a local host. The address typed
// into the settings dialog goes through the same rules.
#include "fuzz_check.h"
#include "server_configuration.h"
#include "url.h"
#include "widget_data.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace {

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

void checkAccepted(const std::string& result) {
    FUZZ_REQUIRE(tavu::WidgetData::normalizedServer(result) == result);
    for (const unsigned char c : result)
        FUZZ_REQUIRE(c > 0x20 && c != 0x7f);

    const auto url = tavu::Url::parse(result);
    FUZZ_REQUIRE(url.has_value());
    FUZZ_REQUIRE(!url->userInfo() && url->pathSegments().empty() && !url->query() &&
                 !url->fragment());
    const std::string_view scheme = url->scheme();
    const std::string_view host = url->host().value_or("");
    const std::string port(url->port().value_or(""));
    FUZZ_REQUIRE(scheme == "https" || scheme == "http");
    FUZZ_REQUIRE(!host.empty());
    if (scheme == "http")
        FUZZ_REQUIRE(isLocalForHttp(host));
    if (url->port()) {
        FUZZ_REQUIRE(!port.empty() && port.size() <= 5 && port[0] != '0');
        const long number = std::stol(port);
        FUZZ_REQUIRE(number >= 1 && number <= 65535);
        FUZZ_REQUIRE(number != (scheme == "https" ? 443 : 80));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const auto result = tavu::WidgetData::normalizedServer(text))
        checkAccepted(*result);
    if (const auto entered = tavu::enteredServerAddress(text))
        checkAccepted(*entered);
    return 0;
}
