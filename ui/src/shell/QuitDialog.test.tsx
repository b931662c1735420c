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

function ask() {
  act(() => {
    window.dispatchEvent(new Event(CONFIRM_QUIT_EVENT));
  });
  return screen.getByRole('dialog', { name: 'Quit Quorvel?' });
}

const quits = () => shell.calls.filter((c) => c.cmd === 'quit_app');

async function expectClosed() {
  await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
}

describe('QuitDialog', () => {
  it('says what quitting stops and that closing the window does not, with Keep running in focus', () => {
    render(<QuitDialog />);
    expect(screen.queryByRole('dialog')).toBeNull();
    const dialog = ask();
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
    ask();
    dismiss();
    await expectClosed();
    expect(quits()).toEqual([]);
  });

  it('quits once on confirm, and nothing closes the dialog while the program ends', async () => {
    const pending = deferred<null>();
    shell.answer = (cmd) => (cmd === 'quit_app' ? pending.promise : null);
    render(<QuitDialog />);
    ask();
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
    ask();
    fireEvent.click(screen.getByTestId('quit-confirm'));
    await expectClosed();
    expect(useToasts.getState().toasts).toMatchObject([
      { kind: 'error', title: 'Could not quit Quorvel', body: 'quit_app: the desktop shell is not running' },
    ]);

    ask();
    expect(screen.getByTestId('quit-confirm').textContent).toBe('Quit Quorvel');
  });
});
