import { act, fireEvent, screen, within } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';

import { deferred, type FakeShell } from '../../test/fakeShell';
import { makeProfile, makeRule } from '../../test/fixtures';
import { click, settle } from '../../test/react';
import {
  ADDRESS_BAR,
  AUTOSTART,
  calls,
  card,
  FOCUS_LENGTH,
  isOn,
  pressed,
  renderSettings,
  useSettingsPageHooks,
  type Answer,
} from '../../test/settingsPage';

let shell: FakeShell;
let answers: Record<string, Answer>;

const count = (cmd: string) => calls(shell, cmd).length;
const section = (name: string) => screen.getByRole('button', { name });
const versionHint = () => card('About').querySelector('.setting-row__hint')?.textContent;
const extensionStatus = () => within(card('Privacy')).queryByText(/^(Checking…|Installed|Not installed|Unverified link)$/)?.textContent;

/** What the mount reads put on screen. */
const shown = () => ({
  theme: pressed('Theme'),
  startWithWindows: isOn(AUTOSTART),
  addressBarReading: isOn(ADDRESS_BAR),
  focus: pressed(FOCUS_LENGTH),
  version: versionHint(),
  extension: extensionStatus(),
});

const DEFAULTS = {
  theme: ['Dark'],
  startWithWindows: true,
  addressBarReading: true,
  focus: ['25m'],
  version: 'Quorvel. New versions are published on quorvel.app.',
  extension: 'Not installed',
};

const LOADED = {
  theme: ['Light'],
  startWithWindows: false,
  addressBarReading: false,
  focus: ['50m'],
  version: 'Quorvel v1.4.0. New versions are published on quorvel.app.',
  extension: 'Installed',
};

const fail = () => {
  throw 'backend down';
};

useSettingsPageHooks((t) => {
  ({ shell, answers } = t);
});

beforeEach(() => {
  localStorage.setItem('quorvel.defaultFocusMinutes', '50');
});

describe('layout', () => {
  it('shows the head, the cards in order and both sections closed', async () => {
    await renderSettings();
    const page = screen.getByTestId('page-settings');
    expect(page.classList.contains('page-column')).toBe(true);
    expect(page.querySelector('.page-head__eyebrow')?.textContent).toBe('Settings');
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('Make Quorvel yours');
    expect(
      screen.getByText('What Quorvel measures, how it behaves, and what it stores — all on this machine.'),
    ).toBeTruthy();

    // A section's heading holds its summary too; its title is what orders the page.
    const headings = screen
      .getAllByRole('heading', { level: 2 })
      .map((h) => (h.querySelector('.collapsible-section__title') ?? h).textContent);
    expect(headings).toEqual([
      'Privacy',
      'Screen time',
      'Focus',
      'Appearance',
      'Focus profiles',
      'Context rules',
      'About',
      'Danger zone',
    ]);
    expect(card('Danger zone').classList.contains('settings-card--danger')).toBe(true);
    expect(section('Focus profiles').getAttribute('aria-expanded')).toBe('false');
    expect(section('Context rules').getAttribute('aria-expanded')).toBe('false');
    expect(count('list_focus_profiles') + count('list_context_rules')).toBe(0);
  });

  it('names every control so it can be found by role', async () => {
    await renderSettings();
    expect(screen.getAllByRole('switch').map((s) => s.getAttribute('aria-label'))).toEqual([
      ADDRESS_BAR,
      "Count time only while I'm at the computer",
      AUTOSTART,
      'Keep notifications quiet during a session',
    ]);
    const theme = screen.getByRole('group', { name: 'Theme' });
    expect(within(theme).getAllByRole('button').map((b) => b.textContent)).toEqual(['Dark', 'Light', 'System']);
    const chips = screen.getByRole('group', { name: FOCUS_LENGTH });
    expect(within(chips).getAllByRole('button').map((b) => b.textContent)).toEqual([
      '15m',
      '25m',
      '50m',
      '90m',
      'Custom',
    ]);
    for (const name of ['Install', 'Check for updates', 'Delete everything', 'Run setup']) {
      expect(screen.getByRole('button', { name })).toBeTruthy();
    }
  });

  it.each([
    ['Focus profiles', 'list_focus_profiles', 'Edit Writing', 'Edit Coding'],
    ['Context rules', 'list_context_rules', 'Edit Coding', 'Edit Writing'],
  ])('mounts the %s editor only while its section is open, reading afresh on each opening', async (name, cmd, mine, other) => {
    answers.list_focus_profiles = () => [makeProfile(1, 'Writing')];
    answers.list_context_rules = () => [makeRule(1, 'Coding')];
    await renderSettings();
    await click(section(name));
    expect(section(name).getAttribute('aria-expanded')).toBe('true');
    expect(screen.getByRole('button', { name: mine })).toBeTruthy();
    expect(screen.queryByRole('button', { name: other })).toBeNull();
    expect(count(cmd)).toBe(1);

    await click(section(name));
    expect(section(name).getAttribute('aria-expanded')).toBe('false');
    expect(screen.queryByRole('button', { name: mine })).toBeNull();

    await click(section(name));
    expect(count(cmd)).toBe(2);
  });
});

describe('mount reads', () => {
  it('starts every read at once, before any has answered', async () => {
    const hang = deferred<unknown>();
    shell.answer = () => hang.promise;
    await renderSettings();
    expect(calls(shell, 'get_setting')).toEqual([
      { key: 'count_only_present' },
      { key: 'away_after_minutes' },
      { key: 'theme' },
      { key: 'start_with_windows' },
    ]);
    for (const cmd of ['get_autostart_enabled', 'get_address_bar_reading', 'get_app_version', 'get_extension_status']) {
      expect(count(cmd)).toBe(1);
    }
    // Update progress, and the news of stored changes its reads follow.
    expect([...shell.listeners.values()].map((l) => l.event).sort()).toEqual([
      'quorvel://data-changed',
      'quorvel://update-progress',
    ]);
    // Nothing has answered: the page shows its defaults, the extension still being checked.
    expect(shown()).toEqual({ ...DEFAULTS, extension: 'Checking…' });
  });

  it('shows what the backend answered', async () => {
    await renderSettings();
    expect(shown()).toEqual(LOADED);
  });

  it('keeps the defaults when every read fails', async () => {
    shell.answer = fail;
    await renderSettings();
    expect(shown()).toEqual(DEFAULTS);
  });

  it.each([
    // The stored focus length is taken only after the settings were read.
    ['get_setting', { theme: ['Dark'], focus: ['25m'] }],
    ['get_address_bar_reading', { addressBarReading: true }],
    ['get_app_version', { version: DEFAULTS.version }],
    ['get_extension_status', { extension: 'Not installed' }],
    ['get_autostart_enabled', {}],
  ])('a failing %s leaves only its own values at their defaults', async (cmd, defaults) => {
    answers[cmd] = fail;
    await renderSettings();
    expect(shown()).toEqual({ ...LOADED, ...defaults });
  });

  it.each([
    ['an empty theme', '', ['Dark']],
    ['an unknown theme', 'sepia', ['Dark']],
    ['the system theme', 'system', ['System']],
  ])('takes the stored theme only when it is one of the three: %s', async (_case, stored, chosen) => {
    answers.get_setting = (args) => (args?.key === 'theme' ? stored : null);
    await renderSettings();
    expect(pressed('Theme')).toEqual(chosen);
  });

  it('lets a late answer of the system start win over the stored text', async () => {
    const autostart = deferred<boolean>();
    answers.get_autostart_enabled = () => autostart.promise;
    answers.get_setting = (args) => (args?.key === 'start_with_windows' ? 'false' : null);
    await renderSettings();
    expect(isOn(AUTOSTART)).toBe(false);

    await act(async () => autostart.resolve(true));
    await settle();
    expect(isOn(AUTOSTART)).toBe(true);
  });

  it('keeps the system’s answer when the stored text comes after it', async () => {
    const stored = deferred<string>();
    answers.get_setting = (args) => (args?.key === 'start_with_windows' ? stored.promise : null);
    answers.get_autostart_enabled = () => false;
    await renderSettings();
    expect(isOn(AUTOSTART)).toBe(false);

    await act(async () => stored.resolve('true'));
    await settle();
    expect(isOn(AUTOSTART)).toBe(false);
  });

  it.each([
    ['the stored text when the system start cannot be read', 'true', fail, true],
    ['the stored text when the system start cannot be read', 'false', fail, false],
    ['the stored text when the system gives no answer', 'false', () => null, false],
    ['the default when neither is known', null, fail, true],
  ])('shows %s (stored %s)', async (_case, stored, autostart, on) => {
    answers.get_setting = (args) => (args?.key === 'start_with_windows' ? stored : null);
    answers.get_autostart_enabled = autostart;
    await renderSettings();
    expect(isOn(AUTOSTART)).toBe(on);
  });

  it('checks the extension again each time the window gets focus', async () => {
    answers.get_extension_status = () => 0;
    await renderSettings();
    expect(extensionStatus()).toBe('Not installed');

    answers.get_extension_status = () => Date.now() - 5000;
    await act(async () => {
      fireEvent.focus(window);
    });
    await settle();
    expect(count('get_extension_status')).toBe(2);
    expect(extensionStatus()).toBe('Installed');

    // A heartbeat older than a minute counts as gone.
    answers.get_extension_status = () => Date.now() - 61_000;
    await act(async () => {
      fireEvent.focus(window);
    });
    await settle();
    expect(extensionStatus()).toBe('Not installed');
  });

  it('stops checking on focus once the page is gone', async () => {
    const { view } = await renderSettings();
    view.unmount();
    fireEvent.focus(window);
    await settle();
    expect(count('get_extension_status')).toBe(1);
  });

  it('removes the update-progress listener, and every other, on unmount', async () => {
    const { view } = await renderSettings();
    expect([...shell.listeners.values()].filter((l) => l.event === 'quorvel://update-progress')).toHaveLength(1);
    view.unmount();
    expect(shell.listeners.size).toBe(0);
  });

  it('removes the listener also when the subscription completes only after unmount', async () => {
    const subscribed = deferred<() => void>();
    const stop = vi.fn();
    shell.listen = vi.fn(() => subscribed.promise) as unknown as FakeShell['listen'];
    const { view } = await renderSettings();
    view.unmount();
    expect(stop).not.toHaveBeenCalled();

    await act(async () => subscribed.resolve(stop));
    await settle();
    // Each subscription the page made, the update progress among them, ended once.
    expect(shell.listen).toHaveBeenCalledWith('quorvel://update-progress', expect.any(Function));
    expect(stop).toHaveBeenCalledTimes(vi.mocked(shell.listen).mock.calls.length);
  });
});
