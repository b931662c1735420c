// GNOME Shell 45 and later: the ES-module form around the shared logic.
import Gio from 'gi://Gio';
import GLib from 'gi://GLib';
import {Extension} from 'resource:///org/gnome/shell/extensions/extension.js';
import * as Main from 'resource:///org/gnome/shell/ui/main.js';

import {createForeground} from './foreground.js';

export default class FocusReader extends Extension {
    enable() {
        this._foreground = createForeground(Gio, GLib, global, Main.sessionMode);
        this._foreground.enable();
    }

    disable() {
        this._foreground?.disable();
        this._foreground = null;
    }
}
