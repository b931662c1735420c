// GNOME Shell 43 and 44: the pre-45 form around the shared logic.
/* exported init, enable, disable */
'use strict';

const {Gio, GLib} = imports.gi;
const Main = imports.ui.main;
const Me = imports.misc.extensionUtils.getCurrentExtension();

let foreground = null;

function init() {
}

function enable() {
    foreground = Me.imports.foreground.createForeground(Gio, GLib, global, Main.sessionMode);
    foreground.enable();
}

function disable() {
    foreground?.disable();
    foreground = null;
}
