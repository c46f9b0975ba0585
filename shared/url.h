#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavu {

// A URL reference parsed strictly (RFC 3986, uriparser), read through its parts as written:
// nothing is decoded, lower-cased or normalised. The one URL reader of the programs: every
// decision on a URL or an origin asks this type, never splits text itself.
class Url {
  public:
    // nullopt when `text` is not an RFC 3986 URI reference.
    static std::optional<Url> parse(std::string_view text);

    Url(Url&&) noexcept;
    Url& operator=(Url&&) noexcept;
    ~Url();

    // "" when absent.
    std::string_view scheme() const;
    // The host without the brackets of an IP literal; nullopt without an authority.
    std::optional<std::string_view> host() const;
    // Whether the host is an IP literal written in brackets ("[::1]").
    bool bracketedHost() const;
    // The port's text: "" for "host:", nullopt for no port at all. Not checked for digits.
    std::optional<std::string_view> port() const;
    std::optional<std::string_view> userInfo() const;
    std::optional<std::string_view> query() const;
    std::optional<std::string_view> fragment() const;
    // The path's segments as written; "/" alone is one empty segment, no path none.
    std::vector<std::string_view> pathSegments() const;
    // The path as written after the authority ("/a/b/"), rebuilt from its segments.
    std::string path() const;

  private:
    struct Parsed;
    explicit Url(std::unique_ptr<Parsed> parsed);
    std::unique_ptr<Parsed> parsed_;
};

// The app's own content is served under tavu://localhost: the one origin whose pages load in
// the web view, talk to the app and may ask for the microphone. The port does not count.
inline constexpr std::string_view kAppScheme = "tavu";
inline constexpr std::string_view kAppHost = "localhost";
inline bool isAppOrigin(std::string_view scheme, std::optional<std::string_view> host) {
    return scheme == kAppScheme && host == kAppHost;
}

} // namespace tavu
