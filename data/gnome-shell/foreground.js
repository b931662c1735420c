// The window in front, told to Quorvel over the session bus: GNOME Shell on
// Wayland lets no other program see which window has focus. One source for
// both forms of the extension: the build copies it beside each form's
// extension.js, as it stands for the pre-45 importer (which exports top-level
// functions) and with an export line added for the ES-module form.
'use strict';

// `Gio` and `GLib` are the shell's bindings; `shell` is its `global` object,
// `sessionMode` its Main.sessionMode.
function createForeground(Gio, GLib, shell, sessionMode) {
    const path = '/com/quorvel/Foreground';
    const iface = `<node>
  <interface name="com.quorvel.Foreground1">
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

    let exported = null;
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

    function announce() {
        exported?.emit_signal('FocusChanged', new GLib.Variant('(uss)', readingOf(focused)));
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

    const methods = {
        GetFocus() {
            return readingOf(focused);
        },
        CloseWindowsOf(pid) {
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
        },
    };

    return {
        enable() {
            exported = Gio.DBusExportedObject.wrapJSObject(iface, methods);
            exported.export(Gio.DBus.session, path);
            focusHandler = shell.display.connect('notify::focus-window', followFocus);
            followFocus();
        },
        // The shell disables extensions while the screen is locked: nothing of
        // ours may stay connected or exported. Unexporting tells no one, so
        // the last word says we are gone, and whether the lock is why: a
        // reader would otherwise go on crediting the window it last heard of.
        disable() {
            const locked = Boolean(sessionMode?.isLocked);
            exported?.emit_signal('Stopped', new GLib.Variant('(b)', [locked]));
            if (focusHandler)
                shell.display.disconnect(focusHandler);
            focusHandler = 0;
            forgetFocused();
            exported?.unexport();
            exported = null;
        },
    };
}
