#include "external_links.h"

#include "gobject_ptr.h"

#include <filesystem>

#include <gio/gio.h>

namespace tavu {
namespace {

void openWithDefaultHandler(const std::string& uri) {
    g_app_info_launch_default_for_uri_async(uri.c_str(), nullptr, nullptr, nullptr, nullptr);
}

} // namespace

void openWebLink(const std::string& uri) {
    const GCharPtr scheme(g_uri_parse_scheme(uri.c_str()));
    if (scheme &&
        (std::string_view(scheme.get()) == "https" || std::string_view(scheme.get()) == "http"))
        openWithDefaultHandler(uri);
}

} // namespace tavu

void tavu::openAppUrl(const std::string& uri) {
    const GCharPtr scheme(g_uri_parse_scheme(uri.c_str()));
    if (scheme) {
        const GObjectPtr<GAppInfo> handler(g_app_info_get_default_for_uri_scheme(scheme.get()));
        if (handler) {
            openWithDefaultHandler(uri);
            return;
        }
    }
    std::error_code error;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return;
    // Beside this program, or in <prefix>/bin when this is a private program in <prefix>/lib/tavu.
    std::string app = (self.parent_path() / "tavu").string();
    if (!std::filesystem::exists(app))
        app = (self.parent_path().parent_path().parent_path() / "bin/tavu").string();
    const char* argv[] = {app.c_str(), uri.c_str(), nullptr};
    g_spawn_async(nullptr, const_cast<char**>(argv), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr,
                  nullptr, nullptr);
}
