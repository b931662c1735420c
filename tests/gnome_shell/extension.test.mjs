// The GNOME 45+ form of the extension, assembled by the build's own step and
// loaded with stand-ins for the shell's modules: it follows the focused window
// and its title over the bus, closes one program's windows, says goodbye
// (and whether the screen locked) when disabled, and leaves nothing connected
// or exported then.
//   node --test tests/gnome_shell/
import {execFileSync} from 'node:child_process';
import {mkdtempSync, readFileSync, rmSync} from 'node:fs';
import {register} from 'node:module';
import {tmpdir} from 'node:os';
import {join} from 'node:path';
import {after, before, beforeEach, describe, test} from 'node:test';
import assert from 'node:assert/strict';
import {fileURLToPath, pathToFileURL} from 'node:url';

import {ShellGlobal} from './standins/shell.mjs';

const uuid = 'focus-reader@quorvel.app';
const path = '/com/quorvel/Foreground';
const iface = 'com.quorvel.Foreground1';

register('./hooks.mjs', import.meta.url);
const Gio = (await import('gi://Gio')).default;
const Main = await import('resource:///org/gnome/shell/ui/main.js');
const bus = Gio.DBus.session;

let built;
let FocusReader;
let metadata;

before(async () => {
    built = mkdtempSync(join(tmpdir(), 'quorvel-gnome-ext-'));
    const assemble = fileURLToPath(new URL('../../data/gnome-shell/assemble.cmake', import.meta.url));
    execFileSync('cmake', [`-DOUT=${built}`, '-P', assemble]);
    metadata = JSON.parse(readFileSync(join(built, uuid, 'metadata.json'), 'utf8'));
    FocusReader = (await import(pathToFileURL(join(built, uuid, 'extension.js')).href)).default;
});

after(() => rmSync(built, {recursive: true, force: true}));

// Each case on a bus of its own, whatever an earlier failing case left on it.
beforeEach(() => {
    bus.objects.clear();
    bus.signals.length = 0;
    Main.sessionMode.isLocked = false;
});

// A fresh shell, our extension enabled in it, and the signals it emits from now on.
function enabledIn(shell) {
    globalThis.global = shell;
    const extension = new FocusReader(metadata);
    extension.enable();
    bus.signals.length = 0;
    return extension;
}

const focusSignals = () => bus.signals.filter(s => s.path === path && s.name === 'FocusChanged')
    .map(s => s.args);
const getFocus = () => bus.call(path, iface, 'GetFocus', []);
const closeWindowsOf = pid => bus.call(path, iface, 'CloseWindowsOf', [pid])[0];

describe('the 45+ form', () => {
    test('declares itself for GNOME 45 and later only', () => {
        assert.equal(metadata.uuid, uuid);
        assert.ok(metadata['shell-version'].every(v => Number(v) >= 45), metadata['shell-version']);
    });

    test('tells the focused window on every focus change, and what it tells', () => {
        const cases = [
            {window: {pid: 4100, wmClass: 'gtk3-demo', title: 'GTK Demo'}, reading: [4100, 'gtk3-demo', 'GTK Demo']},
            {window: {pid: 0, wmClass: 'XTerm', title: 'xterm'}, reading: [0, 'XTerm', 'xterm']},
            // mutter's answer for a window whose process it cannot tell
            {window: {pid: -1, wmClass: 'foot', title: 'foot'}, reading: [0, 'foot', 'foot']},
            {window: {pid: 77}, reading: [77, '', '']},
            {window: null, reading: [0, '', '']},
        ];
        const shell = new ShellGlobal();
        const extension = enabledIn(shell);
        assert.deepEqual(getFocus(), [0, '', '']);
        for (const {window, reading} of cases) {
            bus.signals.length = 0;
            shell.display.focus(window && shell.addWindow(window));
            assert.deepEqual(focusSignals(), [reading], JSON.stringify(window));
            assert.deepEqual(getFocus(), reading);
        }
        extension.disable();
    });

    test('tells a title change of the focused window only', () => {
        const shell = new ShellGlobal();
        const editor = shell.addWindow({pid: 10, wmClass: 'gedit', title: 'notes.txt'});
        const terminal = shell.addWindow({pid: 20, wmClass: 'xterm', title: 'bash'});
        const extension = enabledIn(shell);
        shell.display.focus(editor);
        editor.setTitle('*notes.txt');
        assert.deepEqual(focusSignals(), [[10, 'gedit', 'notes.txt'], [10, 'gedit', '*notes.txt']]);
        assert.deepEqual(getFocus(), [10, 'gedit', '*notes.txt']);

        shell.display.focus(terminal);
        bus.signals.length = 0;
        editor.setTitle('notes.txt');  // behind: no longer followed
        terminal.setTitle('make');
        assert.deepEqual(focusSignals(), [[20, 'xterm', 'make']]);
        assert.equal(editor.handlerCount, 0);
        extension.disable();
    });

    test('a window focused before enabling is told at once', () => {
        const shell = new ShellGlobal();
        shell.display.focus_window = shell.addWindow({pid: 5, wmClass: 'a', title: 'b'});
        const extension = enabledIn(shell);
        assert.deepEqual(getFocus(), [5, 'a', 'b']);
        extension.disable();
    });

    test('CloseWindowsOf asks every window of that process to close, and no other', () => {
        const shell = new ShellGlobal();
        shell.time = 987654;
        const first = shell.addWindow({pid: 300, title: 'one'});
        const second = shell.addWindow({pid: 300, title: 'two'});
        const menu = shell.addWindow({pid: 300, overrideRedirect: true});
        const other = shell.addWindow({pid: 301, title: 'other'});
        const unknown = shell.addWindow({pid: 0, title: 'no pid'});
        const extension = enabledIn(shell);

        assert.equal(closeWindowsOf(300), 2);
        assert.deepEqual(first.deletedAt, [987654]);
        assert.deepEqual(second.deletedAt, [987654]);
        assert.deepEqual(menu.deletedAt, []);
        assert.deepEqual(other.deletedAt, []);
        // 0 names no process, though a window has no known pid.
        assert.equal(closeWindowsOf(0), 0);
        assert.deepEqual(unknown.deletedAt, []);
        assert.equal(closeWindowsOf(999), 0);
        extension.disable();
    });

    test('disable leaves nothing connected or exported, and enabling again works', () => {
        const shell = new ShellGlobal();
        const window = shell.addWindow({pid: 1, wmClass: 'c', title: 't'});
        const extension = enabledIn(shell);
        shell.display.focus(window);
        assert.ok(bus.objects.has(path));

        extension.disable();
        assert.equal(bus.objects.has(path), false);
        assert.equal(shell.display.handlerCount, 0);
        assert.equal(window.handlerCount, 0);
        bus.signals.length = 0;
        shell.display.focus(null);
        window.setTitle('after');
        assert.deepEqual(focusSignals(), []);
        extension.disable();  // the shell may disable twice (lock screen, then log-out)

        // The lock screen disables and enables the same object.
        extension.enable();
        shell.display.focus(window);
        assert.deepEqual(focusSignals().at(-1), [1, 'c', 'after']);
        assert.deepEqual(getFocus(), [1, 'c', 'after']);
        extension.disable();
        assert.equal(bus.objects.has(path), false);
    });

    test('disable says goodbye last, while still exported, and whether the screen is locked', () => {
        // The shell's lock screen disables extensions with the session locked;
        // the user's own disabling leaves it unlocked.
        for (const locked of [true, false]) {
            bus.signals.length = 0;
            const shell = new ShellGlobal();
            shell.display.focus_window = shell.addWindow({pid: 9, wmClass: 'w', title: 't'});
            const extension = enabledIn(shell);
            Main.sessionMode.isLocked = locked;
            extension.disable();
            const told = bus.signals.map(({path: p, name, args}) => [p, name, args]);
            assert.deepEqual(told, [[path, 'Stopped', [locked]]], `locked: ${locked}`);
            assert.equal(bus.objects.has(path), false);
            extension.disable();
            assert.equal(bus.signals.length, 1, 'a second disable says nothing more');

            // Unlocking enables it again: the focus is told at once.
            Main.sessionMode.isLocked = false;
            extension.enable();
            assert.deepEqual(focusSignals(), [[9, 'w', 't']]);
            extension.disable();
        }
    });
});
