#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tavu {

// Starting the widgets at login, through the desktop's XDG autostart entries: the package
// installs one for everybody; a user's own entry of the same name overrides it.
struct Autostart {
    static constexpr std::string_view entryName = "app.tavu.TaVu.Widgets.desktop";

    // Whether an entry's text starts its program: a desktop entry that is neither hidden nor
    // disabled.
    static bool entryStarts(std::string_view text);

    // The entry that starts `program` (Hidden=true: the one that keeps it from starting).
    static std::string entryText(const std::filesystem::path& program, bool hidden);

    // Whether the widgets start at login for this user: the user's entry decides when there is
    // one, else the first system entry ($XDG_CONFIG_DIRS).
    static bool enabled();

    // Turns it on or off for this user ($XDG_CONFIG_HOME/autostart); false when the entry
    // could not be written or removed.
    static bool setEnabled(bool on, const std::filesystem::path& program);
    // The same for the package's own tavu-widgets, as the app's preferences and the widgets'
    // menu turn it on or off; a failure is logged.
    static bool setWidgetsEnabled(bool on);
};

} // namespace tavu
