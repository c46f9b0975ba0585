// For the desktop tests only: lets them read the shell's state through org.gnome.Shell.Eval.
'use strict';

function init() {
    return {
        enable() { global.context.unsafe_mode = true; },
        disable() { global.context.unsafe_mode = false; },
    };
}
