// The extension's pill in Settings tells three cases apart: a live extension, one the package
// installed that no browser has run yet, and none.
import { within } from '@testing-library/react';
import { describe, expect, it } from 'vitest';

import type { BrowserId } from '../../api';
import { extensionSetupOf } from '../../test/fixtures';
import { card, renderSettings, useSettingsPageHooks, type Answer } from '../../test/settingsPage';

let answers: Record<string, Answer>;

useSettingsPageHooks((t) => {
  ({ answers } = t);
});

const PILLS = /^(Checking…|Installed|Installed, waiting for the browser|Not installed|Unverified link)$/;
const pill = () => within(card('Privacy')).queryAllByText(PILLS).map((p) => p.textContent);

describe('the extension pill, from the heartbeat, the link and the files on disk', () => {
  const MIN = 60_000;
  it.each<[string, string, () => number, BrowserId[] | undefined, { unverified_at?: number }]>([
    ['a fresh heartbeat, installed on disk', 'Installed', () => Date.now() - 1000, ['firefox', 'chromium'], {}],
    ['installed on disk, no browser run since', 'Installed, waiting for the browser', () => 0, ['chromium'], {}],
    ['installed on disk, the last heartbeat long gone', 'Installed, waiting for the browser', () => Date.now() - 10 * MIN, ['firefox'], {}],
    ['installed on disk and a keyless link now', 'Unverified link', () => 0, ['firefox'], { unverified_at: Date.now() - 1000 }],
    ['nothing on disk and no heartbeat', 'Not installed', () => 0, [], {}],
    ['a backend that does not say', 'Not installed', () => 0, undefined, {}],
  ])('with %s: "%s"', async (_case, shown, heartbeat, installedFor, link) => {
    answers.get_extension_status = heartbeat;
    answers.get_extension_setup = () => ({
      ...extensionSetupOf({ firefox: { system_install: true }, chromium: { system_install: true } }, link),
      ...(installedFor ? { installed_for: installedFor } : {}),
    });
    await renderSettings();
    expect(pill()).toEqual([shown]);
  });

  it('keeps the pill look: the waiting one is quiet, with its dot, apart from the live one', async () => {
    answers.get_extension_status = () => 0;
    answers.get_extension_setup = () => ({ ...extensionSetupOf({ chromium: { system_install: true } }), installed_for: ['chromium'] });
    await renderSettings();
    const waiting = within(card('Privacy')).getByText('Installed, waiting for the browser');
    expect(waiting.className).toBe('pill pill-quiet');
    expect(waiting.querySelector('.pill-dot')).not.toBeNull();
  });
});
