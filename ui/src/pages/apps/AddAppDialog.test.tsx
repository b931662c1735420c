import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

import { flush, installFakeShell, removeFakeShell, type FakeShell } from '../../test/fakeShell';

let shell: FakeShell | null;

async function renderDialog() {
  vi.resetModules();
  const { AddAppDialog } = await import('./AddAppDialog');
  const { useToasts } = await import('../../stores/toasts');
  const api = await import('../../api');
  const onClose = vi.fn();
  const onAdded = vi.fn(async () => {});
  const view = render(<AddAppDialog open onClose={onClose} onAdded={onAdded} />);
  const reopen = async () => {
    view.rerender(<AddAppDialog open={false} onClose={onClose} onAdded={onAdded} />);
    await act(flush);
    view.rerender(<AddAppDialog open onClose={onClose} onAdded={onAdded} />);
  };
  const toasts = () => useToasts.getState().toasts.map(({ kind, title, body }) => ({ kind, title, body }));
  return { onClose, onAdded, toasts, api, reopen };
}

async function click(name: string) {
  await act(async () => {
    fireEvent.click(screen.getByRole('button', { name }));
    await flush();
  });
}

beforeAll(async () => {
  await import('./AddAppDialog');
}, 30000);

beforeEach(() => {
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  shell = null;
});

afterEach(() => {
  cleanup();
  removeFakeShell();
});

describe('AddAppDialog', () => {
  it('outside the desktop app says the picker needs it, and has nothing to add', async () => {
    await renderDialog();
    expect(screen.getByRole('dialog', { name: 'Add an app' })).toBeTruthy();
    await click('Choose a program');
    expect(screen.getByRole('alert').textContent).toBe('The file picker only works inside the Quorvel desktop app.');
    expect((screen.getByRole('button', { name: 'Add app' }) as HTMLButtonElement).disabled).toBe(true);
  });

  it('adds the picked file by its lower-cased path and its name without extension, then closes', async () => {
    shell = installFakeShell();
    const answers: Record<string, unknown> = {
      'plugin:dialog|open': 'C:\\Games\\Hollow Knight\\Hollow_Knight.exe',
      add_manual_app: { id: 4, display_name: 'Hollow_Knight' },
    };
    shell.answer = (cmd) => answers[cmd] ?? null;
    const { onClose, onAdded, toasts, api } = await renderDialog();
    const stale = vi.fn(async () => ['old list']);
    await api.cachedFetch('list_apps', undefined, stale, { ttlMs: 60000 });

    await click('Choose a program');
    expect(shell.calls[0]).toEqual({
      cmd: 'plugin:dialog|open',
      args: {
        options: {
          title: 'Choose an app to add',
          multiple: false,
          directory: false,
          // Programs here have no extension to filter by.
          filters: [{ name: 'All files', extensions: ['*'] }],
        },
      },
    });
    expect(screen.getByText('Hollow_Knight')).toBeTruthy();
    expect(screen.getByText('C:\\Games\\Hollow Knight\\Hollow_Knight.exe')).toBeTruthy();

    await click('Add app');
    expect(shell.calls.filter((c) => c.cmd === 'add_manual_app')).toEqual([
      {
        cmd: 'add_manual_app',
        args: { bundleId: 'c:\\games\\hollow knight\\hollow_knight.exe', displayName: 'Hollow_Knight' },
      },
    ]);
    expect(toasts()).toEqual([{ kind: 'success', title: 'Added Hollow_Knight', body: undefined }]);
    expect(onAdded).toHaveBeenCalledTimes(1);
    expect(onClose).toHaveBeenCalledTimes(1);
    // The Today page must not bring back the list from before the new app: the backend's
    // news of it drops the cached list.
    const { followDataChanges } = await import('../../hooks/dataChanges');
    const stop = followDataChanges();
    await act(flush);
    const fake = shell;
    await act(async () => fake.emit('quorvel://data-changed', { kinds: ['apps', 'limits'] }));
    expect(api.getCachedValue('list_apps')).toBeUndefined();
    stop();
  });

  it('does nothing when the file dialog is cancelled, and shows its failure', async () => {
    shell = installFakeShell();
    shell.answer = () => null;
    await renderDialog();
    await click('Choose a program');
    expect(screen.queryByRole('alert')).toBeNull();
    expect(screen.getByText('Choose a program')).toBeTruthy();

    shell.answer = () => Promise.reject('dialog already open');
    await click('Choose a program');
    expect(screen.getByRole('alert').textContent).toBe('dialog already open');
  });

  it('shows a failed add in the dialog and in a toast, stays open, and forgets it all once closed', async () => {
    shell = installFakeShell();
    shell.answer = (cmd) =>
      cmd === 'add_manual_app' ? Promise.reject('UNIQUE constraint failed: apps.bundle_id') : '/usr/bin/gimp';
    const { onClose, onAdded, toasts, reopen } = await renderDialog();
    await click('Choose a program');
    await click('Add app');
    expect(screen.getByRole('alert').textContent).toBe('UNIQUE constraint failed: apps.bundle_id');
    expect(toasts()).toEqual([
      { kind: 'error', title: 'Could not add app', body: 'UNIQUE constraint failed: apps.bundle_id' },
    ]);
    expect(onAdded).not.toHaveBeenCalled();
    expect(onClose).not.toHaveBeenCalled();
    expect((screen.getByRole('button', { name: 'Add app' }) as HTMLButtonElement).disabled).toBe(false);

    await reopen();
    expect(screen.queryByRole('alert')).toBeNull();
    expect(screen.queryByText('/usr/bin/gimp')).toBeNull();
    expect((screen.getByRole('button', { name: 'Add app' }) as HTMLButtonElement).disabled).toBe(true);
  });
});
