/*
 * Serves requests of a custom URI scheme from files on disk. start() asks for the content root,
 * lets fileFor() decode and resolve the path, reads the file into memory and finishes the request
 * with it; each failure on the way goes through fail() and returns. No state changes between
 * requests, and contentRoot_ is the only member.
 */
#include "local_content_handler.h"

#include "gobject_ptr.h"
#include "local_content.h"
#include "package_paths.h"

namespace tavu {
namespace {

void fail(WebKitURISchemeRequest* request, LocalContentError code, const char* message) {
    // The error is owned here and freed on return, after the request has been finished with it.
    const GErrorPtr error(
        g_error_new_literal(localContentErrorQuark(), static_cast<int>(code), message));
    webkit_uri_scheme_request_finish_error(request, error.get());
}

} // namespace

GQuark localContentErrorQuark() {
    // GLib keeps the pointer instead of copying the text, so this must stay a string that lives as
    // long as the program.
    return g_quark_from_static_string("tavu-local-content-error-quark");
}

LocalContentHandler::LocalContentHandler(RootProvider contentRoot)
    : contentRoot_(std::move(contentRoot)) {}

std::optional<std::filesystem::path> LocalContentHandler::defaultContentRoot() {
    auto data = packageDataDirectory();
    if (!data)
        return std::nullopt;
    return *data / "www";
}

std::optional<std::filesystem::path> LocalContentHandler::fileFor(std::string_view path) const {
    const auto root = contentRoot_();
    // Each step runs only if the one before gave a value, so a missing root, a NUL byte and a path
    // outside the root all end as nullopt.
    const auto decoded = root ? percentDecodedPath(path) : std::nullopt;
    const auto file = decoded ? resolveContentPath(*decoded, root->string()) : std::nullopt;
    if (!file)
        return std::nullopt;
    return std::filesystem::path(*file);
}

void LocalContentHandler::start(WebKitURISchemeRequest* request) const {
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    // fileFor() asks for the root again and returns nullopt without one; asking here first lets a
    // missing root be reported as Unavailable rather than BadUrl.
    const auto root = contentRoot_();
    if (!uri || !root) {
        fail(request, LocalContentError::Unavailable, "应用内容不可用");
        return;
    }
    const char* rawPath = webkit_uri_scheme_request_get_path(request);
    // A null path is treated as "", which resolves to index.html.
    const auto file = fileFor(rawPath ? rawPath : "");
    if (!file) {
        fail(request, LocalContentError::BadUrl, "地址超出应用内容范围");
        return;
    }
    char* contents = nullptr;
    gsize length = 0;
    // The reason for a failure is not asked for: whatever prevents the read is reported as
    // NotFound.
    if (!g_file_get_contents(file->c_str(), &contents, &length, nullptr)) {
        fail(request, LocalContentError::NotFound, "找不到所需的应用文件");
        return;
    }
    // The bytes take over `contents`, so it is not freed separately; the stream holds its own
    // reference to them.
    const UniquePtr<GBytes, g_bytes_unref> bytes(g_bytes_new_take(contents, length));
    const GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
    const GObjectPtr<WebKitURISchemeResponse> response(
        webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(length)));
    // Copied into a string because the calls below need NUL-terminated text, which a string_view
    // does not promise.
    const std::string type(contentTypeFor(file->string()));
    webkit_uri_scheme_response_set_status(response.get(), 200, nullptr);
    webkit_uri_scheme_response_set_content_type(response.get(), type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", type.c_str());
    soup_message_headers_append(headers, "Access-Control-Allow-Origin", "*");
    webkit_uri_scheme_response_set_http_headers(response.get(), headers); // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

} // namespace tavu
