import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { deferred, installFakeShell, removeFakeShell, type FakeShell } from '../test/fakeShell';

type Module = typeof import('./QuitDialog');
type Toasts = typeof import('../stores/toasts');

let shell: FakeShell;
let QuitDialog: Module['QuitDialog'];
let CONFIRM_QUIT_EVENT: string;
let useToasts: Toasts['useToasts'];

// The API layer finds the shell once, when first loaded.
beforeEach(async () => {
  shell = installFakeShell();
  vi.resetModules();
  ({ QuitDialog, CONFIRM_QUIT_EVENT } = await import('./QuitDialog'));
  ({ useToasts } = await import('../stores/toasts'));
});

afterEach(() => {
  cleanup();
  removeFakeShell();
});

// The dialog opens once the backend said which locks are in force.
async function ask(name = 'Quit Quorvel?') {
  act(() => {
    window.dispatchEvent(new Event(CONFIRM_QUIT_EVENT));
  });
  return screen.findByRole('dialog', { name });
}

const quits = () => shell.calls.filter((c) => c.cmd === 'quit_app');

async function expectClosed() {
  await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
}

describe('QuitDialog', () => {
  it('says what quitting stops and that closing the window does not, with Keep running in focus', async () => {
    render(<QuitDialog />);
    expect(screen.queryByRole('dialog')).toBeNull();
    const dialog = await ask();
    expect(dialog.getAttribute('aria-describedby')).toBeTruthy();
    expect(dialog.textContent).toMatch(/Screen time stops being tracked, and limits, schedules and blocks are not enforced/);
    expect(dialog.textContent).toMatch(/next log-in/);
    expect(dialog.textContent).toMatch(/Closing the window instead keeps all of it running/);
    expect(document.activeElement).toBe(screen.getByRole('button', { name: 'Keep running' }));
  });

  it.each([
    ['Keep running', () => fireEvent.click(screen.getByRole('button', { name: 'Keep running' }))],
    ['the close button', () => fireEvent.click(screen.getByRole('button', { name: 'Close' }))],
    ['Escape', () => fireEvent.keyDown(document.body, { key: 'Escape' })],
    [
      'a press on the backdrop',
      () => {
        fireEvent.mouseDown(screen.getByTestId('quit-dialog'));
      },
    ],
  ])('%s leaves the program running', async (_how, dismiss) => {
    render(<QuitDialog />);
    await ask();
    dismiss();
    await expectClosed();
    expect(quits()).toEqual([]);
  });

  it('quits once on confirm, and nothing closes the dialog while the program ends', async () => {
    const pending = deferred<null>();
    shell.answer = (cmd) => (cmd === 'quit_app' ? pending.promise : cmd === 'list_locks' ? [] : null);
    render(<QuitDialog />);
    await ask();
    const confirm = screen.getByTestId('quit-confirm');
    fireEvent.click(confirm);
    fireEvent.click(confirm);
    await waitFor(() => expect(confirm.textContent).toBe('Quitting…'));
    expect(quits()).toEqual([{ cmd: 'quit_app', args: {} }]);

    fireEvent.keyDown(document.body, { key: 'Escape' });
    fireEvent.mouseDown(screen.getByTestId('quit-dialog'));
    expect((screen.getByRole('button', { name: 'Keep running' }) as HTMLButtonElement).disabled).toBe(true);
    expect(screen.getByRole('dialog', { name: 'Quit Quorvel?' })).toBeTruthy();
    expect(quits()).toHaveLength(1);

    // Answered, yet still here (no desktop shell ends the page): the dialog steps aside.
    await act(async () => pending.resolve(null));
    await expectClosed();
    expect(useToasts.getState().toasts).toEqual([]);
  });

  it('tells why when the program could not quit, and can be asked again', async () => {
    shell.answer = (cmd) => {
      if (cmd === 'quit_app') throw 'quit_app: the desktop shell is not running';
      return null;
    };
    render(<QuitDialog />);
    await ask();
    fireEvent.click(screen.getByTestId('quit-confirm'));
    await expectClosed();
    expect(useToasts.getState().toasts).toMatchObject([
      { kind: 'error', title: 'Could not quit Quorvel', body: 'quit_app: the desktop shell is not running' },
    ]);

    await ask();
    expect(screen.getByTestId('quit-confirm').textContent).toBe('Quit Quorvel');
  });
});

describe('QuitDialog while a lock is in force', () => {
  // Monday 10 March 2025, 12:00 in the machine's own time; only the clock is faked.
  const NOW = new Date(2025, 2, 10, 12, 0).getTime();
  const at = (day: number, hours: number, minutes: number) => new Date(2025, 2, day, hours, minutes).getTime();
  const session = { source: 'focus', name: 'Deep work', until_ms: at(10, 14, 30) };
  const block = { source: 'timed_block', name: 'news.example.com', until_ms: at(11, 9, 15) };

  beforeEach(() => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(NOW);
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  const answering = (locks: unknown, quit: unknown = true) => {
    shell.answer = (cmd) => {
      if (cmd === 'list_locks') {
        if (locks instanceof Error) throw locks.message;
        return locks;
      }
      return cmd === 'quit_app' ? quit : null;
    };
  };

  it.each([
    [
      'a locked focus session names the session, ending today',
      [session],
      'Deep work is locked until 14:30. Quorvel keeps running until then; quitting now only hides its window.',
    ],
    [
      'a locked timed block names the site, ending another day',
      [block],
      'news.example.com is locked until Tue 09:15. Quorvel keeps running until then; quitting now only hides its window.',
    ],
    [
      'of two locks, the one that ends last',
      [session, block],
      'news.example.com is locked until Tue 09:15. Quorvel keeps running until then; quitting now only hides its window.',
    ],
  ])('%s', async (_what, locks, text) => {
    answering(locks);
    render(<QuitDialog />);
    const dialog = await ask('Quorvel is locked');
    expect(dialog.textContent).toContain(text);
    expect(dialog.textContent).not.toMatch(/Screen time stops being tracked/);
    expect(screen.getByTestId('quit-confirm').textContent).toBe('Hide Quorvel');
    // Focus moves once the dialog, shown after the locks were read, has mounted its buttons.
    await waitFor(() => expect(document.activeElement).toBe(screen.getByRole('button', { name: 'Cancel' })));
    expect(shell.calls.filter((c) => c.cmd === 'list_locks')).toHaveLength(1);
  });

  it('hides on confirm with one quit_app, and steps aside once the window is hidden', async () => {
    const pending = deferred<boolean>();
    shell.answer = (cmd) => (cmd === 'list_locks' ? [session] : cmd === 'quit_app' ? pending.promise : null);
    render(<QuitDialog />);
    await ask('Quorvel is locked');
    const confirm = screen.getByTestId('quit-confirm');
    fireEvent.click(confirm);
    fireEvent.click(confirm);
    await waitFor(() => expect(confirm.textContent).toBe('Hiding…'));
    expect(quits()).toEqual([{ cmd: 'quit_app', args: {} }]);
    await act(async () => pending.resolve(true));
    await expectClosed();
    expect(useToasts.getState().toasts).toEqual([]);

    // Shown again later, it asks the locks afresh: this one has ended.
    answering([]);
    expect(await ask()).toBeTruthy();
    expect(screen.getByTestId('quit-confirm').textContent).toBe('Quit Quorvel');
  });

  it.each([
    ['no lock', []],
    ['only a lock that has just ended', [{ ...session, until_ms: NOW - 1 }]],
    ['locks that could not be read', new Error('database is locked')],
  ])('with %s it is the plain Quit dialog', async (_what, locks) => {
    answering(locks, null);
    render(<QuitDialog />);
    const dialog = await ask();
    expect(dialog.textContent).toMatch(/Screen time stops being tracked/);
    expect(dialog.textContent).not.toMatch(/is locked/);
    expect(screen.getByRole('button', { name: 'Keep running' })).toBeTruthy();
    expect(screen.getByTestId('quit-confirm').textContent).toBe('Quit Quorvel');
  });
});
