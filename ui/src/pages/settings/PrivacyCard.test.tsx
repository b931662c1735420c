import { act, fireEvent, within } from '@testing-library/react';
import { describe, expect, it } from 'vitest';

import type { ExtensionSetup } from '../../api';
import { PLATFORM } from '../../lib/platformTexts';
import { deferred, type FakeShell } from '../../test/fakeShell';
import { settle } from '../../test/react';
import { calls, card, renderSettings, useSettingsPageHooks, type Answer } from '../../test/settingsPage';
import { extensionSetupOf } from '../../test/fixtures';

let shell: FakeShell;
let answers: Record<string, Answer>;

useSettingsPageHooks((t) => {
  ({ shell, answers } = t);
});

const MIN = 60_000;
const privacy = () => within(card('Privacy'));
const pill = () => privacy().queryByText(/^(Checking…|Installed|Not installed|Unverified link)$/)?.textContent;
const notes = () => [...card('Privacy').querySelectorAll('.extension-link-note strong')].map((s) => s.textContent);
const rows = () => {
  const list = privacy().queryByRole('list', { name: 'Browsers on this machine' });
  if (!list) return [];
  return within(list)
    .getAllByRole('listitem')
    .map((li) => [...li.children].map((part) => part.textContent));
};


async function focusWindow() {
  await act(async () => {
    fireEvent.focus(window);
  });
  await settle();
}

describe('the extension pill', () => {
  it.each([
    ['a fresh heartbeat', 'Installed', () => Date.now() - 1000, {}],
    ['a fresh heartbeat, whatever the link says', 'Installed', () => Date.now() - 1000, { unverified_at: Date.now() }],
    ['no heartbeat and no link', 'Not installed', () => 0, {}],
    ['no heartbeat but a keyless read a minute ago', 'Unverified link', () => 0, { unverified_at: Date.now() - MIN }],
    ['no heartbeat and a keyless read long ago', 'Not installed', () => 0, { unverified_at: Date.now() - 4 * MIN }],
    ['a heartbeat still unanswered', 'Checking…', () => new Promise(() => {}), { unverified_at: Date.now() }],
  ])('with %s: "%s"', async (_case, shown, heartbeat, link) => {
    answers.get_extension_status = heartbeat;
    answers.get_extension_setup = () => extensionSetupOf({ firefox: {} }, link);
    await renderSettings();
    expect(pill()).toBe(shown);
  });
});

describe('what is set up on this machine', () => {
  it.runIf(PLATFORM === 'linux')('lists each browser found, in order: how the extension gets in, its native host', async () => {
    answers.get_extension_setup = () =>
      extensionSetupOf({
        firefox: { system_install: true },
        chrome: {},
        chromium: { system_install: true },
        vivaldi: { native_host: false },
      });
    await renderSettings();
    expect(privacy().getByRole('list', { name: 'Browsers on this machine' })).toBeTruthy();
    expect(rows()).toEqual([
      ['Firefox', 'Installed with Quorvel', 'Native host ready'],
      ['Chromium', 'Installed with Quorvel', 'Native host ready'],
      ['Google Chrome', 'Load it unpacked, with Developer mode on', 'Native host ready'],
      ['Vivaldi', 'Load it unpacked, with Developer mode on', 'No native host: link unverified'],
    ]);
  });

  it.runIf(PLATFORM === 'linux')('says so when no browser it works with is here', async () => {
    answers.get_extension_setup = () => extensionSetupOf({});
    await renderSettings();
    expect(rows()).toEqual([]);
    expect(privacy().getByText('No browser Quorvel works with was found on this machine.')).toBeTruthy();
  });

  it.each([
    ['fails', () => Promise.reject('unknown command')],
    ['has no answer', () => null],
  ])('shows neither list nor notes when the read %s', async (_case, answer) => {
    answers.get_extension_setup = answer;
    await renderSettings();
    expect(card('Privacy').querySelector('.privacy-card__extension')).toBeNull();
    expect(pill()).toBe('Installed');
  });

  it('notes what the link lacks: Firefox host access, or the key', async () => {
    answers.get_extension_status = () => 0;
    answers.get_extension_setup = () =>
      extensionSetupOf({ firefox: { system_install: true } }, { unverified_at: Date.now() - 1000, needs_access: ['firefox'] });
    await renderSettings();
    expect(notes()).toEqual(["Firefox: allow Quorvel's add-on to redirect blocked sites.", 'The link is unverified.']);
  });

  it('reads it again each time the window gets focus, an older answer never winning', async () => {
    answers.get_extension_status = () => 0;
    answers.get_extension_setup = () => extensionSetupOf({ firefox: {} }, { unverified_at: Date.now() - 1000 });
    await renderSettings();
    expect(pill()).toBe('Unverified link');
    expect(notes()).toEqual(['The link is unverified.']);

    // Firefox restarted with the native host: the next reads find the keyed link.
    const slow = deferred<ExtensionSetup>();
    answers.get_extension_setup = () => slow.promise;
    await focusWindow();
    answers.get_extension_status = () => Date.now();
    answers.get_extension_setup = () => extensionSetupOf({ firefox: { system_install: true } }, { verified_at: Date.now() });
    await focusWindow();
    expect(calls(shell, 'get_extension_setup')).toHaveLength(3);
    expect(pill()).toBe('Installed');
    expect(notes()).toEqual([]);

    await act(async () => slow.resolve(extensionSetupOf({ firefox: {} }, { unverified_at: Date.now() })));
    await settle();
    expect(notes()).toEqual([]);
    if (PLATFORM === 'linux') expect(rows()[0]).toEqual(['Firefox', 'Installed with Quorvel', 'Native host ready']);
  });
});
