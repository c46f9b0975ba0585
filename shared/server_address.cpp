#include "server_address.h"

#include "text.h"
#include "unique_handle.h"
#include "url.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include <idn2.h>

namespace tavu {
namespace {

constexpr std::uint32_t kHighestPort = 65535;

bool isAsciiDigit(char c) {
    return c >= '0' && c <= '9';
}
bool isLowerHexDigit(char c) {
    return isAsciiDigit(c) || (c >= 'a' && c <= 'f');
}

// uriparser accepts RFC 3986 text only, so bytes outside ASCII are percent-encoded before
// parsing. The caller refuses every '%' of its own input, so any escape found later is ours.
std::string percentEncodeNonAscii(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<std::uint8_t>(c);
        if (byte < 0x80) {
            encoded += c;
        } else {
            encoded += '%';
            encoded += kHex[byte >> 4];
            encoded += kHex[byte & 0x0F];
        }
    }
    return encoded;
}

// A host typed with letters outside ASCII is written back as its IDNA A-label form.
std::optional<std::string> asciiHost(std::string_view host) {
    if (std::ranges::none_of(host, [](char c) { return c == '%'; }))
        return std::string(host);
    const std::string unicode = percentDecoded(host);
    char* converted = nullptr;
    if (idn2_lookup_u8(reinterpret_cast<const std::uint8_t*>(unicode.c_str()),
                       reinterpret_cast<std::uint8_t**>(&converted),
                       IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL) != IDN2_OK)
        return std::nullopt;
    const UniquePtr<char, idn2_free> owned(converted);
    std::string result(owned.get());
    // Letters, digits, hyphens and dots only, so the result parses back as the same host.
    // (libidn2's own STD3 option drops other characters silently instead of refusing them.)
    const bool hostName = std::ranges::all_of(result, [](char c) {
        return isAsciiDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' ||
               c == '.';
    });
    if (!hostName)
        return std::nullopt;
    return result;
}

// Exactly four dot-separated decimal pieces written without leading zeros, each 0 to 255.
bool isPrivateIpv4(std::string_view host) {
    std::array<unsigned, 4> values{};
    std::size_t count = 0;
    for (std::size_t start = 0;; ++count) {
        const std::size_t dot = host.find('.', start);
        const std::string_view piece = host.substr(start, dot - start);
        if (count >= values.size() || piece.empty() || piece.size() > 3 ||
            !std::ranges::all_of(piece, isAsciiDigit) || (piece.size() > 1 && piece[0] == '0'))
            return false;
        unsigned value = 0;
        for (const char c : piece)
            value = value * 10 + static_cast<unsigned>(c - '0');
        if (value > 255)
            return false;
        values[count] = value;
        if (dot == std::string_view::npos)
            break;
        start = dot + 1;
    }
    if (count != 3)
        return false;
    const auto [a, b, c, d] = values;
    return a == 10 || a == 127 || (a == 172 && b >= 16 && b <= 31) || (a == 192 && b == 168);
}

bool isLocalHost(std::string_view host) {
    std::string test = asciiLower(host);
    std::erase_if(test, [](char c) { return c == '[' || c == ']'; });
    if (test == "localhost" || test == "::1" || isPrivateIpv4(test))
        return true;
    if (test.size() < 5 || test[4] != ':')
        return false;
    const bool uniqueLocal = test[0] == 'f' && (test[1] == 'c' || test[1] == 'd') &&
                             isLowerHexDigit(test[2]) && isLowerHexDigit(test[3]);
    const bool linkLocal = test[0] == 'f' && test[1] == 'e' &&
                           std::string_view("89ab").find(test[2]) != std::string_view::npos &&
                           isLowerHexDigit(test[3]);
    return uniqueLocal || linkLocal;
}

} // namespace

std::optional<std::string> normalizedServerAddress(std::string_view text) {
    text = trimWhitespace(text);
    // A '%' can only survive the rules below inside the host, where it is refused.
    if (text.empty() || text.find('%') != std::string_view::npos || !isValidUtf8(text))
        return std::nullopt;
    const std::string encoded = percentEncodeNonAscii(text);
    const auto url = Url::parse(encoded);
    if (!url || url->scheme().empty())
        return std::nullopt;
    const std::string scheme = asciiLower(url->scheme());
    if (url->host().value_or("").empty())
        return std::nullopt;
    if (scheme != "https" && scheme != "http")
        return std::nullopt;
    if (url->userInfo() || url->query() || url->fragment())
        return std::nullopt;
    const auto segments = url->pathSegments();
    const bool emptyPath = segments.empty();
    const bool rootPath = segments.size() == 1 && segments[0].empty();
    if (!emptyPath && !rootPath)
        return std::nullopt;

    // An empty port ("host:") counts as no port.
    const std::string_view portText = url->port().value_or("");
    std::uint32_t port = 0;
    for (const char c : portText) {
        if (!isAsciiDigit(c))
            return std::nullopt;
        port = port * 10 + static_cast<std::uint32_t>(c - '0');
        if (port > kHighestPort)
            return std::nullopt;
    }
    const bool hasPort = !portText.empty();
    if (hasPort && port == 0)
        return std::nullopt;

    const bool bracketed = url->bracketedHost();
    const auto host = asciiHost(*url->host());
    if (!host || host->empty())
        return std::nullopt;
    if (scheme == "http" && !isLocalHost(*host))
        return std::nullopt;

    std::string result = scheme + "://";
    result += bracketed ? "[" + *host + "]" : *host;
    const std::uint32_t defaultPort = scheme == "https" ? 443 : 80;
    if (hasPort && port != defaultPort)
        result += ":" + std::to_string(port);
    return result;
}

} // namespace tavu
