#pragma once

namespace tavu {

// The desktop widgets' settings that the app's preferences change: kept in the shared
// container (widget-settings.json), read by the widgets at start and at every reload signal.
struct WidgetSettings {
    WidgetSettings() = delete;

    // Whether the widgets hide clients' names (as `tavu-widgets --redacted` does for one run).
    static bool hideNames();
    // False when the setting could not be stored.
    static bool setHideNames(bool hide);
};

} // namespace tavu
