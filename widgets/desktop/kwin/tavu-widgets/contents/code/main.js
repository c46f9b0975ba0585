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
}

function added(window) {
    if (!isProgramWindow(window))
        return;
    // An application id is the client's to choose: the program knows its windows by their
    // process (KWin has it from the client's connection) and their titles.
    const title = titleOf(window);
    callDBus(HOST, HOST_PATH, LAYER, "Placement", title, window.pid, workAreas(), function () {
        const [ours, placed, x, y] = replyOf(Array.prototype.slice.call(arguments));
        if (ours)
            keep(window, title, placed ? [x, y] : null);
    });
}

(workspace.windowList || workspace.clientList).call(workspace).forEach(added);
(workspace.windowAdded || workspace.clientAdded).connect(added);
workspace.virtualScreenGeometryChanged.connect(function () {
    callDBus(HOST, HOST_PATH, LAYER, "WorkAreas", workAreas());
});
