// The window in front, told to Quorvel over the session bus: GNOME Shell on
// Wayland lets no other program see which window has focus. One source for
// both forms of the extension: the build copies it beside each form's
// extension.js, as it stands for the pre-45 importer (which exports top-level
// functions) and with an export line added for the ES-module form.
'use strict';

// Any program of the session can reach the shell's bus connection, so it
// answers only the connection that holds Quorvel's name (the program takes it
// before it calls), and tells what is in front to that one alone: the
// window's title is nobody else's business.
//
// `Gio` and `GLib` are the shell's bindings; `shell` is its `global` object,
// `sessionMode` its Main.sessionMode.
function createForeground(Gio, GLib, shell, sessionMode) {
    const quorvelName = 'com.quorvel.app.Foreground';
    const path = '/com/quorvel/Foreground';
    const ifaceName = 'com.quorvel.Foreground1';
    const iface = `<node>
  <interface name="${ifaceName}">
    <method name="GetFocus">
      <arg type="u" name="pid" direction="out"/>
      <arg type="s" name="wm_class" direction="out"/>
      <arg type="s" name="title" direction="out"/>
    </method>
    <method name="CloseWindowsOf">
      <arg type="u" name="pid" direction="in"/>
      <arg type="u" name="asked" direction="out"/>
    </method>
    <signal name="FocusChanged">
      <arg type="u" name="pid"/>
      <arg type="s" name="wm_class"/>
      <arg type="s" name="title"/>
    </signal>
    <signal name="Stopped">
      <arg type="b" name="locked"/>
    </signal>
  </interface>
</node>`;

    let bus = null;
    let exported = null;
    let watch = 0;
    let quorvel = null;  // the unique name holding quorvelName, while one does
    let focusHandler = 0;
    let focused = null;
    let titleHandler = 0;

    // pid 0 when the shell cannot tell it (mutter answers 0 or -1).
    function readingOf(window) {
        if (!window)
            return [0, '', ''];
        const pid = window.get_pid();
        return [pid > 0 ? pid : 0, window.get_wm_class() ?? '', window.get_title() ?? ''];
    }

    // Our signals go to Quorvel only, and nowhere while no one holds its name.
    function tell(name, variant) {
        if (exported && quorvel)
            bus.emit_signal(quorvel, path, ifaceName, name, variant);
    }

    function announce() {
        tell('FocusChanged', new GLib.Variant('(uss)', readingOf(focused)));
    }

    // Answers through `answer` when the caller holds Quorvel's name now, as
    // the bus says at this call (a name changes hands at any moment), and
    // refuses anyone else.
    function forQuorvelOnly(invocation, answer) {
        const caller = invocation.get_sender();
        bus.call('org.freedesktop.DBus', '/org/freedesktop/DBus', 'org.freedesktop.DBus',
            'GetNameOwner', new GLib.Variant('(s)', [quorvelName]), null,
            Gio.DBusCallFlags.NONE, -1, null, (connection, result) => {
                let owner = null;
                try {
                    [owner] = connection.call_finish(result).deepUnpack();
                } catch (e) {
                    // no one holds the name
                }
                if (!caller || caller !== owner) {
                    invocation.return_dbus_error('org.freedesktop.DBus.Error.AccessDenied',
                        `only the holder of ${quorvelName} may call this`);
                } else if (!exported) {
                    // turned off while the bus answered (the lock screen)
                    invocation.return_dbus_error('org.freedesktop.DBus.Error.Failed',
                        'the Quorvel focus reader is off');
                } else {
                    answer();
                }
            });
    }

    function forgetFocused() {
        if (focused && titleHandler)
            focused.disconnect(titleHandler);
        focused = null;
        titleHandler = 0;
    }

    function followFocus() {
        forgetFocused();
        focused = shell.display.focus_window;
        if (focused)
            titleHandler = focused.connect('notify::title', announce);
        announce();
    }

    function closeWindowsOf(pid) {
        // 0 names no process: windows whose pid is unknown would match it.
        if (!pid)
            return 0;
        // Override-redirect windows (menus, tooltips) have no close button;
        // mutter would end an X client that cannot take a close request.
        const windows = shell.get_window_actors()
            .map(actor => actor.meta_window)
            .filter(w => w && !w.is_override_redirect() && w.get_pid() === pid);
        const time = shell.get_current_time();
        for (const window of windows)
            window.delete(time);
        return windows.length;
    }

    // The *Async form hands us the call itself, and with it the caller.
    const methods = {
        GetFocusAsync(_params, invocation) {
            forQuorvelOnly(invocation, () =>
                invocation.return_value(new GLib.Variant('(uss)', readingOf(focused))));
        },
        CloseWindowsOfAsync([pid], invocation) {
            forQuorvelOnly(invocation, () =>
                invocation.return_value(new GLib.Variant('(u)', [closeWindowsOf(pid)])));
        },
    };

    function quorvelAppeared(_connection, _name, owner) {
        quorvel = owner;
        // What is in front now, in case it changed while Quorvel was taking
        // its name and had not yet asked.
        announce();
    }

    function quorvelVanished() {
        quorvel = null;
    }

    return {
        enable() {
            bus = Gio.DBus.session;
            exported = Gio.DBusExportedObject.wrapJSObject(iface, methods);
            exported.export(bus, path);
            watch = Gio.bus_watch_name_on_connection(bus, quorvelName,
                Gio.BusNameWatcherFlags.NONE, quorvelAppeared, quorvelVanished);
            focusHandler = shell.display.connect('notify::focus-window', followFocus);
            followFocus();
        },
        // The shell disables extensions while the screen is locked: nothing of
        // ours may stay connected or exported. Unexporting tells no one, so
        // the last word says we are gone, and whether the lock is why: a
        // reader would otherwise go on crediting the window it last heard of.
        disable() {
            const locked = Boolean(sessionMode?.isLocked);
            tell('Stopped', new GLib.Variant('(b)', [locked]));
            if (watch)
                Gio.bus_unwatch_name(watch);
            watch = 0;
            quorvel = null;
            if (focusHandler)
                shell.display.disconnect(focusHandler);
            focusHandler = 0;
            forgetFocused();
            exported?.unexport();
            exported = null;
        },
    };
}
