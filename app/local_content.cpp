/*
 * Maps request paths to files under a content root, and file names to content types. The work is
 * done on text alone: the disk is not read and links are not resolved. resolveContentPath()
 * expects a path already decoded by percentDecodedPath(), so that an escaped ".." or "/" is seen
 * as such when the path is standardised.
 */
#include "local_content.h"

#include "text.h"

#include <vector>

namespace tavu {
namespace {

// Length of the UTF-8 sequence that `lead` starts (1 for anything that is not a lead byte).
std::size_t sequenceLength(unsigned char lead) {
    // For example, 0xC3 starts a sequence of 2 bytes. resolveContentPath() uses this to drop a
    // whole first character, not just one byte of it.
    return lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
}

// Lexical standardisation of an absolute path.
std::string standardize(std::string_view path) {
    // "/a//b/./../c" gives "/a/c". A ".." with no segment left to remove is ignored, so the result
    // never climbs above "/".
    std::vector<std::string_view> segments;
    while (!path.empty()) {
        const std::size_t slash = path.find('/');
        const std::string_view segment = path.substr(0, slash);
        path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
        if (segment.empty() || segment == ".")
            continue;
        if (segment == "..") {
            if (!segments.empty())
                segments.pop_back();
            continue;
        }
        segments.push_back(segment);
    }
    std::string result;
    for (const auto segment : segments)
        (result += '/') += segment;
    return result.empty() ? "/" : result;
}

} // namespace

std::optional<std::string> percentDecodedPath(std::string_view path) {
    std::string decoded = percentDecoded(path);
    // Tested after decoding, since "%00" becomes a NUL byte only then.
    if (decoded.find('\0') != std::string::npos)
        return std::nullopt;
    return decoded;
}

std::optional<std::string> resolveContentPath(std::string_view path, std::string_view root) {
    std::string relative;
    if (path.empty() || path == "/")
        relative = "index.html";
    else
        relative = path.substr(std::min(path.size(), sequenceLength(path.front())));
    const std::string base = standardize(root);
    // With the root "/srv/www", the path "/../x" gives "/srv/x", which the prefix test below
    // refuses.
    const std::string file = standardize(base + "/" + relative);
    // The closing slash keeps a sibling such as "/srv/www2/a" from passing as inside "/srv/www". A
    // root of "/" already ends in one.
    const std::string prefix = base == "/" ? "/" : base + "/";
    if (!file.starts_with(prefix) || file.size() == prefix.size())
        return std::nullopt;
    return file;
}

std::string_view contentTypeFor(std::string_view file) {
    const std::string_view name = file.substr(file.rfind('/') + 1);
    const std::size_t dot = name.rfind('.');
    // A leading dot does not start an extension: ".html" gets the default type, "a.min.js" that of
    // "js".
    const std::string_view extension =
        dot == std::string_view::npos || dot == 0 ? std::string_view() : name.substr(dot + 1);
    static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
        {"html", "text/html; charset=utf-8"},
        {"js", "application/javascript"},
        {"css", "text/css"},
        {"json", "application/json"},
        {"png", "image/png"},
        {"jpg", "image/jpeg"},
        {"svg", "image/svg+xml"},
        {"woff2", "font/woff2"},
    };
    for (const auto& [known, type] : kTypes)
        if (extension == known)
            return type;
    return "application/octet-stream";
}

} // namespace tavu
