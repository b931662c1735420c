// The GNOME 45+ form of the extension, assembled by the build's own step and
// loaded with stand-ins for the shell's modules: it follows the focused window
// and its title over the bus, closes one program's windows, says goodbye
// (and whether the screen locked) when disabled, and leaves nothing connected
// or exported then; it answers and tells all this only to the client that
// holds Quorvel's bus name.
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
const quorvelName = 'com.quorvel.app.Foreground';
// Unique names of clients on the bus.
const quorvel = ':1.42';
const stranger = ':1.77';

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

// Each case on a bus of its own, whatever an earlier failing case left on it,
// with Quorvel holding its name.
beforeEach(() => {
    bus.reset();
    bus.setOwner(quorvelName, quorvel);
    Main.sessionMode.isLocked = false;
});

// A fresh shell, our extension enabled in it and settled on the bus, and the
// signals it emits from now on.
async function enabledIn(shell) {
    globalThis.global = shell;
    const extension = new FocusReader(metadata);
    extension.enable();
    await bus.settle();
    bus.signals.length = 0;
    return extension;
}

// Every signal as [to whom, name, arguments].
const told = () => bus.signals.map(s => [s.destination, s.name, s.args]);
// The readings told to Quorvel; one told to anyone else fails the case.
const focusSignals = () => bus.signals.filter(s => s.path === path && s.name === 'FocusChanged')
    .map(s => {
        assert.equal(s.destination, quorvel, `FocusChanged sent to ${s.destination}`);
        return s.args;
    });
const getFocus = (from = quorvel) => bus.callFrom(from, path, iface, 'GetFocus', []);
const closeWindowsOf = async (pid, from = quorvel) =>
    (await bus.callFrom(from, path, iface, 'CloseWindowsOf', [pid]))[0];
const refused = {name: 'org.freedesktop.DBus.Error.AccessDenied'};

describe('the 45+ form', () => {
    test('declares itself for GNOME 45 and later only', () => {
        assert.equal(metadata.uuid, uuid);
        assert.ok(metadata['shell-version'].every(v => Number(v) >= 45), metadata['shell-version']);
    });

    test('tells the focused window on every focus change, and what it tells', async () => {
        const cases = [
            {window: {pid: 4100, wmClass: 'gtk3-demo', title: 'GTK Demo'}, reading: [4100, 'gtk3-demo', 'GTK Demo']},
            {window: {pid: 0, wmClass: 'XTerm', title: 'xterm'}, reading: [0, 'XTerm', 'xterm']},
            // mutter's answer for a window whose process it cannot tell
            {window: {pid: -1, wmClass: 'foot', title: 'foot'}, reading: [0, 'foot', 'foot']},
            {window: {pid: 77}, reading: [77, '', '']},
            {window: null, reading: [0, '', '']},
        ];
        const shell = new ShellGlobal();
        const extension = await enabledIn(shell);
        assert.deepEqual(await getFocus(), [0, '', '']);
        for (const {window, reading} of cases) {
            bus.signals.length = 0;
            shell.display.focus(window && shell.addWindow(window));
            assert.deepEqual(focusSignals(), [reading], JSON.stringify(window));
            assert.deepEqual(await getFocus(), reading);
        }
        extension.disable();
    });

    test('tells a title change of the focused window only', async () => {
        const shell = new ShellGlobal();
        const editor = shell.addWindow({pid: 10, wmClass: 'gedit', title: 'notes.txt'});
        const terminal = shell.addWindow({pid: 20, wmClass: 'xterm', title: 'bash'});
        const extension = await enabledIn(shell);
        shell.display.focus(editor);
        editor.setTitle('*notes.txt');
        assert.deepEqual(focusSignals(), [[10, 'gedit', 'notes.txt'], [10, 'gedit', '*notes.txt']]);
        assert.deepEqual(await getFocus(), [10, 'gedit', '*notes.txt']);

        shell.display.focus(terminal);
        bus.signals.length = 0;
        editor.setTitle('notes.txt');  // behind: no longer followed
        terminal.setTitle('make');
        assert.deepEqual(focusSignals(), [[20, 'xterm', 'make']]);
        assert.equal(editor.handlerCount, 0);
        extension.disable();
    });

    test('a window focused before enabling is told at once', async () => {
        const shell = new ShellGlobal();
        shell.display.focus_window = shell.addWindow({pid: 5, wmClass: 'a', title: 'b'});
        const extension = await enabledIn(shell);
        assert.deepEqual(await getFocus(), [5, 'a', 'b']);
        extension.disable();
    });

    test('CloseWindowsOf asks every window of that process to close, and no other', async () => {
        const shell = new ShellGlobal();
        shell.time = 987654;
        const first = shell.addWindow({pid: 300, title: 'one'});
        const second = shell.addWindow({pid: 300, title: 'two'});
        const menu = shell.addWindow({pid: 300, overrideRedirect: true});
        const other = shell.addWindow({pid: 301, title: 'other'});
        const unknown = shell.addWindow({pid: 0, title: 'no pid'});
        const extension = await enabledIn(shell);

        assert.equal(await closeWindowsOf(300), 2);
        assert.deepEqual(first.deletedAt, [987654]);
        assert.deepEqual(second.deletedAt, [987654]);
        assert.deepEqual(menu.deletedAt, []);
        assert.deepEqual(other.deletedAt, []);
        // 0 names no process, though a window has no known pid.
        assert.equal(await closeWindowsOf(0), 0);
        assert.deepEqual(unknown.deletedAt, []);
        assert.equal(await closeWindowsOf(999), 0);
        extension.disable();
    });

    test('disable leaves nothing connected or exported, and enabling again works', async () => {
        const shell = new ShellGlobal();
        const window = shell.addWindow({pid: 1, wmClass: 'c', title: 't'});
        const extension = await enabledIn(shell);
        shell.display.focus(window);
        assert.ok(bus.objects.has(path));

        extension.disable();
        assert.equal(bus.objects.has(path), false);
        assert.equal(bus.watchCount, 0);
        assert.equal(shell.display.handlerCount, 0);
        assert.equal(window.handlerCount, 0);
        bus.signals.length = 0;
        shell.display.focus(null);
        window.setTitle('after');
        assert.deepEqual(focusSignals(), []);
        extension.disable();  // the shell may disable twice (lock screen, then log-out)

        // The lock screen disables and enables the same object.
        extension.enable();
        await bus.settle();
        shell.display.focus(window);
        assert.deepEqual(focusSignals().at(-1), [1, 'c', 'after']);
        assert.deepEqual(await getFocus(), [1, 'c', 'after']);
        extension.disable();
        assert.equal(bus.objects.has(path), false);
    });

    test('disable says goodbye last, while still exported, and whether the screen is locked', async () => {
        // The shell's lock screen disables extensions with the session locked;
        // the user's own disabling leaves it unlocked.
        for (const locked of [true, false]) {
            bus.reset();
            bus.setOwner(quorvelName, quorvel);
            const shell = new ShellGlobal();
            shell.display.focus_window = shell.addWindow({pid: 9, wmClass: 'w', title: 't'});
            const extension = await enabledIn(shell);
            Main.sessionMode.isLocked = locked;
            extension.disable();
            assert.deepEqual(told(), [[quorvel, 'Stopped', [locked]]], `locked: ${locked}`);
            assert.equal(bus.objects.has(path), false);
            extension.disable();
            assert.equal(bus.signals.length, 1, 'a second disable says nothing more');

            // Unlocking enables it again: the focus is told at once.
            Main.sessionMode.isLocked = false;
            extension.enable();
            await bus.settle();
            assert.deepEqual(focusSignals(), [[9, 'w', 't']]);
            extension.disable();
        }
    });

    test('answers only the client holding Quorvel\'s name as the bus tells it at that call', async () => {
        const cases = [
            {what: 'another client while Quorvel holds the name', holder: quorvel, caller: stranger},
            {what: 'a client while no one holds the name', holder: null, caller: stranger},
            {what: 'Quorvel once its name went to another', holder: stranger, caller: quorvel},
            {what: 'Quorvel once it gave up its name', holder: null, caller: quorvel},
        ];
        const shell = new ShellGlobal();
        const victim = shell.addWindow({pid: 300, wmClass: 'gtk3-demo', title: 'secret'});
        shell.display.focus_window = victim;
        const extension = await enabledIn(shell);
        for (const {what, holder, caller} of cases) {
            // No waiting for the name's watch: each call asks the bus itself.
            bus.setOwner(quorvelName, holder);
            await assert.rejects(getFocus(caller), refused, `GetFocus: ${what}`);
            await assert.rejects(closeWindowsOf(300, caller), refused, `CloseWindowsOf: ${what}`);
            assert.deepEqual(victim.deletedAt, [], what);
        }
        bus.setOwner(quorvelName, quorvel);
        assert.deepEqual(await getFocus(quorvel), [300, 'gtk3-demo', 'secret']);
        assert.equal(await closeWindowsOf(300, quorvel), 1);
        extension.disable();
    });

    test('tells what is in front to Quorvel alone, to its next holder at once, to no one without one', async () => {
        const restarted = ':1.90';
        const shell = new ShellGlobal();
        const window = shell.addWindow({pid: 7, wmClass: 'xterm', title: 'one'});
        const extension = await enabledIn(shell);
        shell.display.focus(window);
        assert.deepEqual(told(), [[quorvel, 'FocusChanged', [7, 'xterm', 'one']]]);

        bus.signals.length = 0;
        bus.setOwner(quorvelName, null);
        window.setTitle('two');
        shell.display.focus(null);
        shell.display.focus(window);
        assert.deepEqual(told(), [], 'nothing told while no one holds the name');

        // Quorvel started again: its new connection hears the window in front
        // without asking, and every change from then on.
        bus.setOwner(quorvelName, restarted);
        window.setTitle('three');
        Main.sessionMode.isLocked = true;
        extension.disable();
        assert.deepEqual(told(), [
            [restarted, 'FocusChanged', [7, 'xterm', 'two']],
            [restarted, 'FocusChanged', [7, 'xterm', 'three']],
            [restarted, 'Stopped', [true]],
        ]);
    });

    test('a call in flight when the shell turns the extension off closes nothing', async () => {
        const shell = new ShellGlobal();
        const window = shell.addWindow({pid: 55, title: 'busy'});
        const extension = await enabledIn(shell);
        const closing = closeWindowsOf(55);
        const asking = getFocus();
        extension.disable();  // before the bus told who holds the name
        await assert.rejects(closing, {name: 'org.freedesktop.DBus.Error.Failed'});
        await assert.rejects(asking, {name: 'org.freedesktop.DBus.Error.Failed'});
        assert.deepEqual(window.deletedAt, []);
    });
});
