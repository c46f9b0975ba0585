#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace tavu {

// Asks the desktop to open an "http" or "https" `uri` in the user's browser. Any other URI is
// not opened. `failed` runs (on the main loop) when no browser could open it.
void openWebLink(const std::string& uri, std::function<void()> failed = {});

// Shows `file` in the user's file manager (its folder open, the file selected), or at least
// opens its folder. `failed` runs (on the main loop) when neither could be done.
void showInFileManager(const std::filesystem::path& file, std::function<void()> failed = {});

// Opens a "tavu" URL in the app: the desktop's handler for the scheme, or else the `tavu`
// program beside the running one.
void openAppUrl(const std::string& uri);

// Starts the app, or brings it forward: its desktop entry, or else the `tavu` program beside
// the running one.
void openApp();

} // namespace tavu
