import { act, within } from '@testing-library/react';
import { describe, expect, it } from 'vitest';

import type { UpdateCheck, UpdateProgress } from '../../api';
import { deferred, type FakeShell } from '../../test/fakeShell';
import { click, settle } from '../../test/react';
import { calls, card, renderSettings, useSettingsPageHooks, type Answer } from '../../test/settingsPage';

const MB = 1024 * 1024;
const PROGRESS = 'quorvel://update-progress';

let shell: FakeShell;
let answers: Record<string, Answer>;

const answer = (fields: Partial<UpdateCheck>): UpdateCheck => ({
  available: false,
  current_version: '1.4.0',
  latest_version: null,
  notes: null,
  message: '',
  ...fields,
});
const AVAILABLE = answer({ available: true, latest_version: '1.5.0', message: 'Version 1.5.0 is ready.' });

const about = () => card('About');
const hint = () => about().querySelector('.setting-row__hint')?.textContent;
const button = (name: string | RegExp) => within(about()).getByRole('button', { name });
const installButton = () => within(about()).queryByRole('button', { name: /^Install/ });

async function emit(progress: UpdateProgress) {
  await act(async () => shell.emit(PROGRESS, progress));
}

async function checkWith(check: UpdateCheck) {
  answers.check_for_update = () => check;
  const page = await renderSettings();
  await click(button('Check for updates'));
  return page;
}

useSettingsPageHooks((t) => {
  ({ shell, answers } = t);
});

describe('update check', () => {
  it('shows "Checking…" and holds the button while the check runs', async () => {
    const pending = deferred<UpdateCheck>();
    answers.check_for_update = () => pending.promise;
    await renderSettings();
    expect(hint()).toBe('Quorvel v1.4.0. New versions are published on quorvel.app.');

    await click(button('Check for updates'));
    const busy = button('Checking…') as HTMLButtonElement;
    expect(busy.disabled).toBe(true);
    await click(busy);
    expect(calls(shell, 'check_for_update')).toHaveLength(1);

    await act(async () => pending.resolve(answer({ message: 'You are on the latest version.' })));
    await settle();
    expect((button('Check for updates') as HTMLButtonElement).disabled).toBe(false);
  });

  it.each([
    [
      'an update',
      AVAILABLE,
      { kind: 'success', title: 'Update available', body: '1.4.0 → 1.5.0' },
      'Current v1.4.0 — Version 1.5.0 is ready.',
    ],
    [
      'an update without its version',
      answer({ available: true, message: 'Something newer is out.' }),
      { kind: 'success', title: 'Update available', body: '1.4.0 → ?' },
      'Current v1.4.0 — Something newer is out.',
    ],
    [
      'no update, with a message',
      answer({ message: 'You are on the latest version.' }),
      { kind: 'info', title: 'You are on the latest version.', body: undefined },
      'Current v1.4.0 — You are on the latest version.',
    ],
    [
      'no update, with an empty message',
      answer({}),
      { kind: 'info', title: 'Quorvel is up to date.', body: undefined },
      'Current v1.4.0',
    ],
  ])('reports %s', async (_case, check, toast, versionHint) => {
    const page = await checkWith(check);
    expect(page.toasts()).toEqual([toast]);
    expect(hint()).toBe(versionHint);
    expect(installButton() !== null).toBe(check.available);
    expect(within(about()).queryByText('Prefer the installer?') !== null).toBe(check.available);
  });

  it.each([
    ['fails', () => {
      throw 'no network';
    }],
    ['gives no answer', () => null],
  ])('when the check %s, points to the web site and opens it', async (_case, failing) => {
    answers.check_for_update = failing;
    const page = await renderSettings();
    await click(button('Check for updates'));
    expect(page.toasts()).toEqual([
      { kind: 'error', title: 'Could not check for updates', body: 'The latest installer is always on quorvel.app.' },
    ]);
    expect(calls(shell, 'open_url')).toEqual([{ url: 'https://quorvel.app' }]);
    expect(hint()).toBe('Quorvel v1.4.0. New versions are published on quorvel.app.');
    expect((button('Check for updates') as HTMLButtonElement).disabled).toBe(false);
  });

  it('ignores a failure to open the web site', async () => {
    answers.check_for_update = () => null;
    answers.open_url = () => {
      throw 'no browser';
    };
    const page = await renderSettings();
    await click(button('Check for updates'));
    expect(page.toasts().map((t) => t.title)).toEqual(['Could not check for updates']);
  });

  it('opens the web site from "Open quorvel.app"', async () => {
    await checkWith(AVAILABLE);
    await click(button('Open quorvel.app'));
    expect(calls(shell, 'open_url')).toEqual([{ url: 'https://quorvel.app' }]);
  });
});

describe('install', () => {
  async function startInstall() {
    const pending = deferred<null>();
    answers.install_update = () => pending.promise;
    const page = await checkWith(AVAILABLE);
    await click(button('Install v1.5.0'));
    return { page, pending };
  }

  it.each([
    ['no progress yet', [], 'Installing…'],
    ['no total announced', [{ downloaded: 3 * MB, total: null }], 'Installing…'],
    ['a total of 0', [{ downloaded: 3 * MB, total: 0 }], 'Installing…'],
    ['the latest event', [{ downloaded: 10 * MB, total: 100 * MB }, { downloaded: 42.4 * MB, total: 100 * MB }], 'Installing… 42%'],
    ['a rounded share', [{ downloaded: 2, total: 3 }], 'Installing… 67%'],
    ['150 MB of a stated 100 MB', [{ downloaded: 150 * MB, total: 100 * MB }], 'Installing… 100%'],
  ])('reads the progress: %s', async (_case, events, label) => {
    await startInstall();
    for (const progress of events) await emit(progress);
    const busy = installButton() as HTMLButtonElement;
    expect(busy.textContent).toBe(label);
    expect(busy.disabled).toBe(true);
    expect((button('Check for updates') as HTMLButtonElement).disabled).toBe(true);
  });

  it('forgets the progress of an earlier install', async () => {
    answers.install_update = () => null;
    await checkWith(AVAILABLE);
    await emit({ downloaded: 50 * MB, total: 100 * MB });
    const pending = deferred<null>();
    answers.install_update = () => pending.promise;
    await click(button('Install v1.5.0'));
    expect(installButton()?.textContent).toBe('Installing…');
  });

  it('reports an install that comes back, and offers it again', async () => {
    const { page, pending } = await startInstall();
    await act(async () => pending.resolve(null));
    await settle();
    expect(page.toasts()[1]).toEqual({
      kind: 'error',
      title: 'Update failed',
      body: 'Quorvel could not install the update. Try again, or download it from quorvel.app.',
    });
    const again = installButton() as HTMLButtonElement;
    expect(again.textContent).toBe('Install v1.5.0');
    expect(again.disabled).toBe(false);
  });

  it('reports a failing install with its error', async () => {
    const { page, pending } = await startInstall();
    await act(async () => pending.reject('signature mismatch'));
    await settle();
    expect(page.toasts()[1]).toEqual({ kind: 'error', title: 'Update failed', body: 'signature mismatch' });
    expect(installButton()?.textContent).toBe('Install v1.5.0');
    expect(calls(shell, 'install_update')).toHaveLength(1);
  });
});
