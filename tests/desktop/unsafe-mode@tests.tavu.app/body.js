// For the desktop tests only: lets them read the shell's state through org.gnome.Shell.Eval,
// with the shell's modules they read at hand as `tavuTests` (the shell's Eval cannot import).
class UnsafeMode {
    enable() {
        global.context.unsafe_mode = true;
        globalThis.tavuTests = {
            Workspace, Main, St, Shell, Gio, GLib,
            // The windows Alt+Tab lists, on every workspace (GNOME 45 made its helper private).
            switcherWindows: () => AltTab.getWindows?.(null) ??
                AltTab.WindowSwitcherPopup.prototype._getWindowList.call({
                    _settings: { get_boolean: () => false },
                }),
        };
    }

    disable() {
        delete globalThis.tavuTests;
        global.context.unsafe_mode = false;
    }
}
