/*
 * Has WebKit parse the URI and copies the scheme and host into owned strings, because the origin
 * that lends them is released on return.
 */
#include "engine_origin.h"

#include "unique_handle.h"

#include <webkit/webkit.h>

namespace tavu {

std::optional<EngineOrigin> engineOrigin(const char* uri) {
    if (!uri)
        return std::nullopt;
    const UniquePtr<WebKitSecurityOrigin, webkit_security_origin_unref> origin(
        webkit_security_origin_new_for_uri(uri));
    const char* scheme = webkit_security_origin_get_protocol(origin.get());
    const char* host = webkit_security_origin_get_host(origin.get());
    // A null scheme becomes "", while a null or empty host becomes nullopt.
    return EngineOrigin{scheme ? scheme : "",
                        host && *host ? std::optional<std::string>(host) : std::nullopt};
}

} // namespace tavu
