#pragma once

#include <string>

namespace tavu {

// Asks the desktop to open `uri` with its default handler; fire and forget.
void openExternally(const std::string& uri);

// Opens a "tavu" URL in the app: the desktop's handler for the scheme, or else the `tavu`
// program beside the running one.
void openAppUrl(const std::string& uri);

} // namespace tavu
