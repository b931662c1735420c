import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { deferred, flush, installFakeShell, removeFakeShell, type FakeShell } from '../test/fakeShell';

type DndModule = typeof import('./dnd');
type FocusModule = typeof import('./focusSession');

let shell: FakeShell;
let dnd: DndModule;
let focus: FocusModule;
let error: ReturnType<typeof vi.spyOn>;
let script: Record<string, () => unknown>;

const callsOf = (cmd: string) => shell.calls.filter((c) => c.cmd === cmd).map((c) => c.args);

async function load(): Promise<void> {
  vi.resetModules();
  dnd = await import('./dnd');
  focus = await import('./focusSession');
}

beforeEach(async () => {
  error = vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  script = {};
  shell = installFakeShell();
  shell.answer = (cmd) => script[cmd]?.() ?? null;
  await load();
});

afterEach(() => {
  removeFakeShell();
});

describe('hydrate', () => {
  it('is undefined until the answer arrives', () => {
    expect(dnd.useDnd.getState().enabled).toBeUndefined();
  });

  it.each([
    ['on', () => true, true],
    ['off', () => false, false],
    ['a failed read', () => Promise.reject('no db'), false],
  ])('%s', async (_case, answer, enabled) => {
    script.get_dnd_enabled = answer;
    await dnd.useDnd.getState().hydrate();
    expect(dnd.useDnd.getState().enabled).toBe(enabled);
  });

  it('outside the shell reads as off', async () => {
    removeFakeShell();
    await load();
    await dnd.useDnd.getState().hydrate();
    expect(dnd.useDnd.getState().enabled).toBe(false);
  });
});

describe('toggle', () => {
  it('moves the switch at once and stores it; focus assist follows only during a session', async () => {
    const stored = deferred<boolean>();
    script.set_dnd_enabled = () => stored.promise;
    const toggling = dnd.useDnd.getState().toggle(true);
    expect(dnd.useDnd.getState().enabled).toBe(true);
    stored.resolve(true);
    await toggling;
    expect(callsOf('set_dnd_enabled')).toEqual([{ enabled: true }]);
    expect(callsOf('set_windows_focus_assist')).toEqual([]);

    focus.useFocusSession.setState({ active: true, startedAt: Date.now() });
    delete script.set_dnd_enabled;
    await dnd.useDnd.getState().toggle(false);
    expect(callsOf('set_windows_focus_assist')).toEqual([{ enabled: false }]);
    expect(shell.calls.map((c) => c.cmd).slice(-2)).toEqual(['set_dnd_enabled', 'set_windows_focus_assist']);
  });

  it('a failed write is logged, skips focus assist and leaves the switch as set', async () => {
    focus.useFocusSession.setState({ active: true, startedAt: Date.now() });
    script.set_dnd_enabled = () => Promise.reject('locked');
    await dnd.useDnd.getState().toggle(true);
    expect(error).toHaveBeenCalledWith('[dnd] toggle failed:', 'locked');
    expect(callsOf('set_windows_focus_assist')).toEqual([]);
    expect(dnd.useDnd.getState().enabled).toBe(true);
  });

  it('a failed focus-assist switch is logged too', async () => {
    focus.useFocusSession.setState({ active: true, startedAt: Date.now() });
    script.set_windows_focus_assist = () => Promise.reject('registry');
    await dnd.useDnd.getState().toggle(true);
    await flush();
    expect(error).toHaveBeenCalledWith('[dnd] toggle failed:', 'registry');
  });
});

describe('isDndActive', () => {
  it.each([
    [true, true, true],
    [true, false, false],
    [false, true, false],
    [undefined, true, false],
  ])('with do-not-disturb %s and a session running %s is %s', (enabled, active, expected) => {
    dnd.useDnd.setState({ enabled });
    focus.useFocusSession.setState({ active });
    expect(dnd.isDndActive()).toBe(expected);
  });
});
