// For the desktop tests only: lets them read the shell's state through org.gnome.Shell.Eval,
// with the shell's modules they read at hand as `tavuTests` (the shell's Eval cannot import).
class UnsafeMode {
    enable() {
        global.context.unsafe_mode = true;
        globalThis.tavuTests = { AltTab, Workspace, Main, St, Shell, Gio, GLib };
    }

    disable() {
        delete globalThis.tavuTests;
        global.context.unsafe_mode = false;
    }
}
