/*
 * Checks how the app's own content is found and where the view may go. A request path passes
 * through percentDecodedPath first and resolveContentPath second, which gives a file below the
 * content root or nothing. contentTypeFor names a type from a file's extension. decideNavigation
 * stands apart from these and sorts a target by scheme and host.
 */
#include "local_content.h"
#include "navigation_policy.h"

#include <gtest/gtest.h>

namespace tavu {
namespace {

constexpr char kRoot[] = "/opt/tavu/share/tavu/www";
const std::nullopt_t badUrl = std::nullopt;

TEST(ResolveContentPath, MapsRequestPathsIntoTheContentRoot) {
    // What counts is where the path ends, not whether it climbs on the way:
    // /css/../../www/index.html leaves the root and comes back, so it resolves, while
    // /css/../../wwwx/index.html ends in a sibling whose name merely begins like the root's. An
    // empty path or / means index.html, but /. and /css/.. end at the root folder itself and are
    // refused.
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"", "/opt/tavu/share/tavu/www/index.html"},
        {"/", "/opt/tavu/share/tavu/www/index.html"},
        {"/index.html", "/opt/tavu/share/tavu/www/index.html"},
        {"/app/main.js", "/opt/tavu/share/tavu/www/app/main.js"},
        {"/assets/", "/opt/tavu/share/tavu/www/assets"}, // a folder: the read fails
        {"/sub/../index.html", "/opt/tavu/share/tavu/www/index.html"},
        {"/./css/./app.css", "/opt/tavu/share/tavu/www/css/app.css"},
        {"//index.html", "/opt/tavu/share/tavu/www/index.html"},
        {"/a b.css", "/opt/tavu/share/tavu/www/a b.css"},
        {"/../Info.plist", badUrl},
        {"/css/../../www/index.html", "/opt/tavu/share/tavu/www/index.html"},
        {"/css/../../wwwx/index.html", badUrl},
        {"/.", badUrl},
        {"/..", badUrl},
        {"/css/..", badUrl},
        {"/../../../../etc/passwd", badUrl},
    };
    for (const auto& [path, expected] : cases)
        EXPECT_EQ(resolveContentPath(path, kRoot), expected) << path;
}

TEST(ResolveContentPath, StandardisesTheRootToo) {
    EXPECT_EQ(resolveContentPath("/x.js", "/opt/tavu/bin/../share/tavu/www/"),
              "/opt/tavu/share/tavu/www/x.js");
}

TEST(PercentDecodedPath, DecodesBeforeResolution) {
    // Broken escapes such as %zz or a lone % stay as written, and an encoded NUL refuses the whole
    // path. Encoded dots and slashes are decoded and passed on, since judging them is left to
    // resolveContentPath.
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"/a%20b.css", "/a b.css"},
        {"/%2e%2e/Info.plist", "/../Info.plist"},
        {"/%2E%2E%2fInfo.plist", "/../Info.plist"},
        {"/%e4%bd%a0.js", "/\xe4\xbd\xa0.js"},
        {"/100%", "/100%"},
        {"/%zz", "/%zz"},
        {"/%4", "/%4"},
        {"/index.html%00.png", std::nullopt},
    };
    for (const auto& [raw, decoded] : cases)
        EXPECT_EQ(percentDecodedPath(raw), decoded) << raw;
    // The two steps in their order: %2e%2e has to become .. before resolution, which would
    // otherwise see an ordinary folder name.
    EXPECT_EQ(resolveContentPath(*percentDecodedPath("/%2e%2e/Info.plist"), kRoot), badUrl);
}

TEST(ContentTypeFor, LooksUpTheExtensionCaseSensitively) {
    // The extension starts at the last dot of the file name: archive.tar.js is a script, the dot
    // in the folder w.d does not count, and .js is a name without an extension.
    const std::pair<std::string, std::string> cases[] = {
        {"/w/index.html", "text/html; charset=utf-8"},
        {"/w/app/main.js", "application/javascript"},
        {"/w/a b.css", "text/css"},
        {"/w/server-config.json", "application/json"},
        {"/w/logo.png", "image/png"},
        {"/w/logo.jpg", "image/jpeg"},
        {"/w/icon.svg", "image/svg+xml"},
        {"/w/font.woff2", "font/woff2"},
        {"/w/logo.PNG", "application/octet-stream"},
        {"/w/photo.jpeg", "application/octet-stream"},
        {"/w/font.woff", "application/octet-stream"},
        {"/w/favicon.ico", "application/octet-stream"},
        {"/w/image.webp", "application/octet-stream"},
        {"/w/README", "application/octet-stream"},
        {"/w.d/README", "application/octet-stream"},
        {"/w/archive.tar.js", "application/javascript"},
        {"/w/.js", "application/octet-stream"},
    };
    for (const auto& [file, type] : cases)
        EXPECT_EQ(contentTypeFor(file), type) << file;
}

TEST(DecideNavigation, KeepsTheViewOnTheAppsOwnContent) {
    using enum NavigationDecision;
    struct Case {
        std::optional<NavigationTarget> target;
        NavigationDecision expected;
    };
    // The app's own scheme needs exactly the host localhost, so a missing, empty or upper-case one
    // cancels. http and https need no host to be sent outside.
    const Case cases[] = {
        {NavigationTarget{"tavu", "localhost"}, Allow},
        {NavigationTarget{"tavu", "other"}, Cancel},
        {NavigationTarget{"tavu", "LOCALHOST"}, Cancel},
        {NavigationTarget{"tavu", std::nullopt}, Cancel},
        {NavigationTarget{"tavu", ""}, Cancel},
        {NavigationTarget{"https", "example.com"}, CancelAndOpenExternally},
        {NavigationTarget{"http", "192.168.1.2"}, CancelAndOpenExternally},
        {NavigationTarget{"https", std::nullopt}, CancelAndOpenExternally},
        {NavigationTarget{"HTTPS", "example.com"}, Cancel}, // exact comparison of the scheme
        {NavigationTarget{"mailto", std::nullopt}, Cancel},
        {NavigationTarget{"about", std::nullopt}, Cancel},
        {NavigationTarget{"file", ""}, Cancel},
        {NavigationTarget{"", std::nullopt}, Cancel},
        {std::nullopt, Cancel},
    };
    for (const auto& [target, expected] : cases)
        EXPECT_EQ(decideNavigation(target), expected)
            << (target ? std::string(target->scheme) + "://" +
                             std::string(target->host.value_or("(none)"))
                       : "(no URL)");
}

} // namespace
} // namespace tavu
