// For the desktop tests only: lets them read the shell's state through org.gnome.Shell.Eval.
class UnsafeMode {
    enable() {
        global.context.unsafe_mode = true;
    }

    disable() {
        global.context.unsafe_mode = false;
    }
}
