#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavu {

// The path of a request URL with its %XX escapes decoded; nullopt when it decodes to a NUL
// byte, which no file name can hold.
std::optional<std::string> percentDecodedPath(std::string_view path);

// The file that answers a request for the decoded `path` under the content root `root`:
// "" and "/" give index.html, otherwise the path loses its first character, is appended to
// the root and standardised ("." dropped, ".." removes the segment before it). nullopt when
// the result does not lie strictly inside the root.
std::optional<std::string> resolveContentPath(std::string_view path, std::string_view root);

// The content type of a file by the extension of its last path component (case-sensitive).
std::string_view contentTypeFor(std::string_view file);

} // namespace tavu
