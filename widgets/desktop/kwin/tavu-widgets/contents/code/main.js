// Keeps 朗序's desktop widgets on KDE Plasma's desktop: KWin keeps the widget program's widget
// windows below other windows, on every desktop and out of the taskbar, the pager and the
// window switcher, asks the program where each goes and tells it where the user has moved one.
// The program's other windows (the gallery, its dialogs) stay ordinary.
//
// The contract with the program is the D-Bus interface app.tavu.TaVu.Widgets.DesktopLayer,
// defined in widgets/desktop/app.tavu.TaVu.Widgets.DesktopLayer.xml of the sources: the program
// serves it on its application object and hears only KWin's own bus connection.

const HOST = "app.tavu.TaVu.Widgets";
const HOST_PATH = "/app/tavu/TaVu/Widgets";
const LAYER = "app.tavu.TaVu.Widgets.DesktopLayer";
// Widgets that end unasked (a crash, a kill) are started again through the bus (the package
// makes the program activatable there): 1 s after their windows went, then 2 s; the third end
// within a minute stops that, and the program is started only to say so, once, with a button
// to try again. An ordinary quit (退出小组件) takes this script out of KWin before the widgets
// go, so it never starts them again.
const RESTART_DELAY_MS = 1000;
const ENDS_WINDOW_MS = 60 * 1000;
const ENDS_TO_STOP = 3;
const APPLICATION = "org.freedesktop.Application";
let ends = []; // when the program ended unasked, within the last minute
let waiting = null; // the timer of a look at the bus that is due: one at a time

// Plasma 6 renamed parts of the scripting API; each use below takes the name there is.
function screens() {
    if (workspace.screens)
        return workspace.screens;
    return Array.from({ length: workspace.numScreens }, (unused, screen) => screen);
}

function workAreas() {
    const areas = screens().map(screen => {
        const area = workspace.clientArea(KWin.PlacementArea, screen, workspace.currentDesktop);
        return [area.x, area.y, area.width, area.height];
    });
    return JSON.stringify(areas);
}

// KWin tells a caption that another window already has by a mark (" <2>"); the program's own
// titles end in none, so the title the program gave is the caption without it.
function titleOf(window) {
    return window.caption.replace(/ <[0-9]+>$/, "");
}

function isProgramWindow(window) {
    const id = String(window.desktopFileName || window.resourceClass || "").toLowerCase();
    return id === HOST.toLowerCase();
}

// A reply's arguments, whether KWin hands them one by one or as one list.
function replyOf(args) {
    return args.length === 1 && Array.isArray(args[0]) ? args[0] : args;
}

function report(window, title) {
    const frame = window.frameGeometry;
    callDBus(HOST, HOST_PATH, LAYER, "Moved", title, frame.x, frame.y);
}

function later(delay, run) {
    const timer = new QTimer();
    timer.singleShot = true;
    timer.interval = delay;
    timer.timeout.connect(run);
    timer.start();
    return timer;
}

// A kept window has gone: has the program gone with it?
function keptWindowClosed() {
    if (waiting)
        return;
    const recent = ends.filter(end => Date.now() - end < ENDS_WINDOW_MS).length;
    waiting = later(RESTART_DELAY_MS * 2 ** Math.min(recent, ENDS_TO_STOP - 1), function () {
        callDBus("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                 "NameHasOwner", HOST, function () {
            waiting = null;
            const [owned] = replyOf(Array.prototype.slice.call(arguments));
            if (owned)
                return; // a widget was closed; the program runs on
            const now = Date.now();
            ends = ends.filter(end => now - end < ENDS_WINDOW_MS).concat(now);
            if (ends.length >= ENDS_TO_STOP)
                callDBus(HOST, HOST_PATH, APPLICATION, "ActivateAction", "report-stopped", [], {});
            else
                callDBus(HOST, HOST_PATH, APPLICATION, "Activate", {});
        });
    });
}

function keep(window, title, position) {
    window.keepBelow = true;
    window.skipTaskbar = true;
    window.skipPager = true;
    window.skipSwitcher = true;
    window.onAllDesktops = true;
    if (position) {
        const frame = window.frameGeometry;
        window.frameGeometry = { x: position[0], y: position[1], width: frame.width, height: frame.height };
    } else {
        report(window, title); // where KWin put it
    }
    // Told once a move has ended, not at each step of a drag.
    (window.interactiveMoveResizeFinished || window.clientFinishUserMovedResized)
        .connect(() => report(window, title));
    window.frameGeometryChanged.connect(() => {
        if (!window.move && !window.resize)
            report(window, title);
    });
    (window.closed || window.windowClosed).connect(keptWindowClosed);
}

function added(window) {
    if (!isProgramWindow(window))
        return;
    // An application id is the client's to choose: the program knows its windows by their
    // process (KWin has it from the client's connection) and their titles.
    const title = titleOf(window);
    // Below from its first frame: kept below while the program is asked, given back if it is
    // not a widget after all.
    window.keepBelow = true;
    callDBus(HOST, HOST_PATH, LAYER, "Placement", title, window.pid, workAreas(), function () {
        const [ours, placed, x, y] = replyOf(Array.prototype.slice.call(arguments));
        if (ours)
            keep(window, title, placed ? [x, y] : null);
        else
            window.keepBelow = false;
    });
}

(workspace.windowList || workspace.clientList).call(workspace).forEach(added);
(workspace.windowAdded || workspace.clientAdded).connect(added);
workspace.virtualScreenGeometryChanged.connect(function () {
    callDBus(HOST, HOST_PATH, LAYER, "WorkAreas", workAreas());
});
