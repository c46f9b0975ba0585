// Keeps 朗序's desktop widgets on GNOME Shell's desktop. The shell starts the widget program as a
// client of its own, so that it may keep that program's widget windows below ordinary windows,
// on every workspace and out of the window list, the switcher and the overview; it asks the
// program where each widget goes and tells it where the user has dragged one. The program's
// other windows (the gallery, its dialogs) stay ordinary.
//
// The contract with the program is the D-Bus interface app.tavu.TaVu.Widgets.DesktopLayer,
// defined in widgets/desktop/app.tavu.TaVu.Widgets.DesktopLayer.xml of the sources: the program
// serves it on its application object and hears only the shell's own bus connection.
//
// Each enable() makes one Session; disable() destroys it, and with it every signal connection
// (one tracker holds them all), every timeout and every call still on the bus (cancelled).
// Turned off, the extension leaves the program running with ordinary windows.
//
// Written once for every GNOME Shell it supports: the build puts it in the form the shell loads
// (ES modules from GNOME 45), bringing in Gio, GLib, Meta, Main and MessageTray by these names.

const HOST = 'app.tavu.TaVu.Widgets';
const HOST_PATH = '/app/tavu/TaVu/Widgets';
const LAYER = 'app.tavu.TaVu.Widgets.DesktopLayer';
const PROGRAM = 'tavu-widgets';
// A drag moves a window many times: its place is told once it has rested this long.
const REPORT_DELAY_MS = 200;
// Widgets that end unasked (a crash, a kill) are started again after 1 s, then 2 s; the third
// end within a minute stops that, and the user is told once, with a button to try again.
const RESTART_DELAY_MS = 1000;
const ENDS_WINDOW_MS = 60 * 1000;
const ENDS_TO_STOP = 3;

function workAreas() {
    const workspace = global.workspace_manager.get_active_workspace();
    const areas = [];
    for (let monitor = 0; monitor < global.display.get_n_monitors(); monitor++) {
        const area = workspace.get_work_area_for_monitor(monitor);
        areas.push([area.x, area.y, area.width, area.height]);
    }
    return JSON.stringify(areas);
}

// A Meta.WaylandClient: GNOME Shell 44 and later take the display's context first.
function newClient(launcher) {
    return Meta.WaylandClient.new.length > 1
        ? Meta.WaylandClient.new(global.context, launcher)
        : Meta.WaylandClient.new(launcher);
}

// The message tray's notifications: GNOME 46 and later make them from properties, earlier
// releases from arguments.
const traysTakeProperties = 'addNotification' in MessageTray.Source.prototype;

function newSource(title, iconName) {
    return traysTakeProperties
        ? new MessageTray.Source({ title, iconName })
        : new MessageTray.Source(title, iconName);
}

function newNotification(source, title, body) {
    return traysTakeProperties
        ? new MessageTray.Notification({ source, title, body })
        : new MessageTray.Notification(source, title, body);
}

function show(source, notification) {
    if (traysTakeProperties)
        source.addNotification(notification);
    else
        source.showNotification(notification);
}

// Every signal connection of a session, by object: one object's go together (a window that is
// no longer kept), all go at once when the session ends.
class SignalTracker {
    constructor() {
        this._connections = new Map(); // object → [id, ...]
    }

    connect(object, signal, handler) {
        const id = object.connect(signal, handler);
        if (!this._connections.has(object))
            this._connections.set(object, []);
        this._connections.get(object).push(id);
        return id;
    }

    disconnect(object, id) {
        const ids = this._connections.get(object);
        if (!ids?.includes(id))
            return;
        object.disconnect(id);
        this._connections.set(object, ids.filter(other => other !== id));
    }

    disconnectObject(object) {
        for (const id of this._connections.get(object) ?? [])
            object.disconnect(id);
        this._connections.delete(object);
    }

    destroy() {
        for (const object of [...this._connections.keys()])
            this.disconnectObject(object);
    }
}

// What one enable() does, undone whole by destroy().
class Session {
    constructor() {
        this._signals = new SignalTracker();
        this._cancellable = new Gio.Cancellable();
        this._kept = new Map(); // window → { title, report }
        this._asking = new Map(); // window → lowered as shown before the program answered
        this._client = null;
        this._process = null;
        this._hostOwner = null;
        this._hostIsOurs = false;
        // Started once when turned on; again only to take over from a program started elsewhere,
        // or after the program ended unasked.
        this._startWanted = true;
        this._ends = []; // when the program ended unasked, within the last minute
        this._restart = 0;
        this._stoppedNotice = null;
        this._signals.connect(global.display, 'window-created',
            (display, window) => this._created(window));
        this._signals.connect(global.display, 'workareas-changed', () => {
            if (this._hostIsOurs)
                this._callHost('WorkAreas', new GLib.Variant('(s)', [workAreas()]), null);
        });
        this._moveSignal = Gio.DBus.session.signal_subscribe(null, LAYER, 'Move', HOST_PATH, null,
            Gio.DBusSignalFlags.NONE, (bus, sender, path, iface, signal, parameters) =>
                this._moveAsked(sender, ...parameters.deepUnpack()));
        this._watch = Gio.bus_watch_name(Gio.BusType.SESSION, HOST, Gio.BusNameWatcherFlags.NONE,
            (bus, name, owner) => this._hostAppeared(owner), () => this._hostVanished());
    }

    // The widgets are given back as ordinary windows; the program keeps running.
    destroy() {
        this._cancellable.cancel();
        if (this._restart)
            GLib.source_remove(this._restart);
        this._stoppedNotice?.destroy();
        Gio.bus_unwatch_name(this._watch);
        Gio.DBus.session.signal_unsubscribe(this._moveSignal);
        for (const window of [...this._kept.keys()]) {
            this._client.show_in_window_list(window);
            window.unstick();
            this._forget(window);
        }
        this._signals.destroy();
    }

    // Calls the widget program; `done` gets the unpacked reply, or nothing when the call failed.
    // A call still under way when the session ends is cancelled: `done` is not run.
    _callHost(method, parameters, replyType, done = () => {}) {
        this._call(HOST, HOST_PATH, LAYER, method, parameters, replyType, done);
    }

    _call(name, path, iface, method, parameters, replyType, done) {
        Gio.DBus.session.call(name, path, iface, method, parameters,
            replyType ? new GLib.VariantType(replyType) : null, Gio.DBusCallFlags.NO_AUTO_START,
            -1, this._cancellable, (bus, result) => {
                let reply = null;
                try {
                    reply = bus.call_finish(result).deepUnpack();
                } catch (error) {
                    if (error.matches(Gio.IOErrorEnum, Gio.IOErrorEnum.CANCELLED))
                        return;
                    log(`tavu-widgets: ${method}: ${error.message}`);
                }
                done(reply);
            });
    }

    _start() {
        const launcher = new Gio.SubprocessLauncher({ flags: Gio.SubprocessFlags.NONE });
        try {
            const client = newClient(launcher);
            const process = client.spawnv(global.display, [PROGRAM]);
            this._client = client;
            this._process = process;
            process.wait_async(this._cancellable, (source, result) => {
                try {
                    source.wait_finish(result);
                } catch (error) {
                    return; // cancelled: the session has ended
                }
                this._ended(source);
            });
        } catch (error) {
            logError(error, `tavu-widgets: cannot start ${PROGRAM}`);
        }
    }

    // An exit of its own with status 0 is an ordinary quit (退出小组件): the program is left
    // ended. Any other end is started again, until it has ended so three times in a minute.
    _ended(process) {
        if (process !== this._process)
            return;
        this._process = null;
        if (process.get_if_exited() && process.get_exit_status() === 0)
            return;
        const now = GLib.get_monotonic_time() / 1000;
        this._ends = this._ends.filter(end => now - end < ENDS_WINDOW_MS).concat(now);
        if (this._ends.length >= ENDS_TO_STOP) {
            this._tellStopped();
            return;
        }
        const delay = RESTART_DELAY_MS * 2 ** (this._ends.length - 1);
        this._restart = GLib.timeout_add(GLib.PRIORITY_DEFAULT, delay, () => {
            this._restart = 0;
            if (!this._hostOwner)
                this._start();
            return GLib.SOURCE_REMOVE;
        });
    }

    _tellStopped() {
        this._stoppedNotice?.destroy();
        const source = newSource('朗序小组件', 'app.tavu.TaVu');
        Main.messageTray.add(source);
        const notification = newNotification(source, '桌面小组件多次意外退出',
            '一分钟内意外退出了三次，已不再自动启动。');
        notification.addAction('重试', () => {
            this._ends = [];
            if (!this._hostOwner && !this._process)
                this._start();
        });
        show(source, notification);
        this._stoppedNotice = source;
        this._signals.connect(source, 'destroy', () => {
            this._signals.disconnectObject(source);
            if (this._stoppedNotice === source)
                this._stoppedNotice = null;
        });
    }

    _hostVanished() {
        this._hostOwner = null;
        this._hostIsOurs = false;
        if (this._startWanted) {
            this._startWanted = false;
            this._start();
        }
    }

    // The program that owns the name is ours when it is the process this shell started.
    _hostAppeared(owner) {
        this._hostOwner = owner;
        this._call('org.freedesktop.DBus', '/org/freedesktop/DBus', 'org.freedesktop.DBus',
            'GetConnectionUnixProcessID', new GLib.Variant('(s)', [owner]), '(u)', reply => {
                if (!reply || owner !== this._hostOwner)
                    return; // gone already: its end is heard as well
                const [pid] = reply;
                this._hostIsOurs = this._process !== null && `${pid}` === this._process.get_identifier();
                if (this._hostIsOurs)
                    return;
                // Started elsewhere (before the extension was turned on, or from the menu): it
                // ends, keeping its placements, and the shell starts it anew.
                this._startWanted = true;
                this._call(HOST, HOST_PATH, 'org.gtk.Actions', 'Activate',
                    new GLib.Variant('(sava{sv})', ['quit', [], {}]), null, () => {});
            });
    }

    _created(window) {
        // The program's toplevel windows; its menus and tooltips come and go with them.
        if (!this._client || !this._client.owns_window(window) ||
            window.get_window_type() !== Meta.WindowType.NORMAL)
            return;
        // Below from its first frame: shown while the program is asked about it (or known as a
        // widget already), it is lowered before the shell paints it; raised again if it is not
        // a widget after all.
        const shown = this._signals.connect(window, 'shown', () => {
            this._signals.disconnect(window, shown);
            if (this._asking.has(window))
                this._asking.set(window, true);
            if (this._asking.has(window) || this._kept.has(window))
                window.lower();
        });
        const title = window.get_title();
        if (title) {
            this._ask(window, title);
            return;
        }
        const id = this._signals.connect(window, 'notify::title', () => {
            this._signals.disconnect(window, id);
            this._ask(window, window.get_title());
        });
    }

    _ask(window, title) {
        let gone = false;
        const unmanaged = this._signals.connect(window, 'unmanaged', () => (gone = true));
        // The program knows its windows by their process and titles. The window is our
        // client's (checked when it was created), whose process the shell started itself: its
        // connection is one end of a socket pair the shell made, which names the shell.
        const process = Number(this._process?.get_identifier() ?? -1);
        const placement = new GLib.Variant('(sis)', [title, process, workAreas()]);
        this._asking.set(window, false);
        this._callHost('Placement', placement, '(bbii)', reply => {
            this._signals.disconnect(window, unmanaged);
            const lowered = this._asking.get(window);
            this._asking.delete(window);
            if (gone || !reply || !this._client || !this._client.owns_window(window))
                return;
            const [ours, placed, x, y] = reply;
            if (ours)
                this._keep(window, title, placed ? [x, y] : null);
            else if (lowered)
                window.raise();
        });
    }

    _keep(window, title, position) {
        this._client.hide_from_window_list(window);
        window.stick();
        window.lower();
        const kept = { title, report: 0 };
        this._kept.set(window, kept);
        // A widget stays below: lowered again whenever it is raised (a click, an activation).
        this._signals.connect(window, 'raised', () => window.lower());
        this._signals.connect(window, 'position-changed', () => this._reportSoon(window, kept));
        this._signals.connect(window, 'unmanaged', () => this._forget(window));
        if (!position) {
            this._reportSoon(window, kept); // where the shell put it
            return;
        }
        // The shell places a new window when it first shows it: moved once it is shown.
        const actor = window.get_compositor_private();
        if (actor?.visible) {
            window.move_frame(true, ...position);
            return;
        }
        const shown = this._signals.connect(window, 'shown', () => {
            this._signals.disconnect(window, shown);
            window.move_frame(true, ...position);
        });
    }

    _forget(window) {
        const kept = this._kept.get(window);
        if (!kept)
            return;
        this._signals.disconnectObject(window);
        if (kept.report)
            GLib.source_remove(kept.report);
        this._kept.delete(window);
    }

    _reportSoon(window, kept) {
        if (kept.report)
            GLib.source_remove(kept.report);
        kept.report = GLib.timeout_add(GLib.PRIORITY_DEFAULT, REPORT_DELAY_MS, () => {
            kept.report = 0;
            const frame = window.get_frame_rect();
            this._callHost('Moved', new GLib.Variant('(sii)', [kept.title, frame.x, frame.y]), null);
            return GLib.SOURCE_REMOVE;
        });
    }

    _moveAsked(sender, title, x, y) {
        if (!this._hostIsOurs || sender !== this._hostOwner)
            return;
        for (const [window, kept] of this._kept) {
            if (kept.title === title)
                window.move_frame(true, x, y);
        }
    }
}

class DesktopWidgets {
    enable() {
        // In an X11 session the program keeps its windows on the desktop itself.
        if (Meta.is_wayland_compositor())
            this._session = new Session();
    }

    disable() {
        this._session?.destroy();
        this._session = null;
    }
}
