#pragma once

#include "local_content_handler.h"
#include "page_bridge.h"
#include "preferences.h"
#include "workspace_services.h"

#include <filesystem>
#include <optional>
#include <string>

namespace tavu {

// The studio server's address as the workspace keeps it: taken from the administrator's or the
// package's configuration at start, asked for when none is stored, changed in the settings
// dialog or by the page; the page starts anew with each new address.
class ServerSettings {
  public:
    ServerSettings(Preferences& preferences, const PageBridge& bridge, StoreWriter& store,
                   WorkspaceServices services)
        : preferences_(preferences), bridge_(bridge), store_(store),
          services_(std::move(services)) {}

    // The address of the administrator's file, else of the package's (same format and rules),
    // when it is new: stored as the user's, the one it replaces remembered.
    void applyBundled(const std::filesystem::path& systemConfig,
                      const LocalContentHandler::RootProvider& contentRoot);

    // The settings dialog (not over another dialog of the workspace).
    void show();
    // Opens the dialog when no address is stored.
    void askWhenUnset();

    // Stores an already normalised address; a new one withdraws the widgets' session.
    void update(const std::string& address);
    // The page gave an address the app does not take: the page holds the stored one again, and
    // the user reads why as from the settings dialog.
    void refuse();
    // The page asked for `address` (already normalised): stored, and the page starts anew,
    // once for the addresses taken while the main loop has other work ready (a burst of the
    // page's messages): with the last of them.
    void take(const std::string& address);
    // An address typed in the preferences: taken as from the dialog, or the reason it is not
    // ("" when taken).
    std::string apply(const std::string& entered);

  private:
    void save(const std::string& entered);
    void startAnew(const std::string& address);

    Preferences& preferences_;
    const PageBridge& bridge_;
    StoreWriter& store_;
    WorkspaceServices services_;
    std::optional<std::string> startingWith_; // the page starts anew soon, with this address
};

} // namespace tavu
