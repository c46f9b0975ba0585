#include "external_links.h"

#include <gio/gio.h>

namespace tavu {

void openExternally(const std::string& uri) {
    g_app_info_launch_default_for_uri_async(uri.c_str(), nullptr, nullptr, nullptr, nullptr);
}

} // namespace tavu
