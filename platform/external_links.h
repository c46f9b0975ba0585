#pragma once

#include <string>

namespace tavu {

// Asks the desktop to open an "http" or "https" `uri` in the user's browser; fire and forget.
// Any other URI is not opened.
void openWebLink(const std::string& uri);

// Opens a "tavu" URL in the app: the desktop's handler for the scheme, or else the `tavu`
// program beside the running one.
void openAppUrl(const std::string& uri);

// Starts the app, or brings it forward: its desktop entry, or else the `tavu` program beside
// the running one.
void openApp();

} // namespace tavu
