import { act, screen } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';

import { deferred, type FakeShell } from '../../test/fakeShell';
import { click, settle } from '../../test/react';
import {
  ADDRESS_BAR,
  AUTOSTART,
  calls,
  DND,
  isOn,
  pressed,
  renderSettings,
  switchFor,
  useSettingsPageHooks,
  type Answer,
} from '../../test/settingsPage';

let shell: FakeShell;
let answers: Record<string, Answer>;

const saving = () => screen.queryByRole('status')?.textContent ?? null;
const themeButton = (name: string) => screen.getByRole('button', { name });

useSettingsPageHooks((t) => {
  ({ shell, answers } = t);
});

beforeEach(() => {
  vi.spyOn(console, 'error').mockImplementation(() => {});
  document.documentElement.className = 'dark';
  // Nothing stored: each switch shows what its own read answers.
  answers.get_setting = () => null;
});

describe('address-bar reading', () => {
  it.each([
    [true, false, 'Address-bar reading off', "Quorvel no longer asks the desktop's accessibility service for the URL."],
    [false, true, 'Address-bar reading on', 'Quorvel reads the address bar again.'],
  ])('from %s, switches to %s at once and confirms', async (from, to, title, body) => {
    answers.get_address_bar_reading = () => from;
    const write = deferred<null>();
    answers.set_address_bar_reading = () => write.promise;
    const page = await renderSettings();

    await click(switchFor(ADDRESS_BAR));
    expect(isOn(ADDRESS_BAR)).toBe(to);
    expect(calls(shell, 'set_address_bar_reading')).toEqual([{ enabled: to }]);
    expect(page.toasts()).toEqual([]);

    await act(async () => write.resolve(null));
    await settle();
    expect(isOn(ADDRESS_BAR)).toBe(to);
    expect(page.toasts()).toEqual([{ kind: 'success', title, body }]);
  });

  it('returns to its former position and says why when the switch fails', async () => {
    answers.get_address_bar_reading = () => true;
    answers.set_address_bar_reading = () => {
      throw 'reader thread is stuck';
    };
    const page = await renderSettings();

    await click(switchFor(ADDRESS_BAR));
    expect(isOn(ADDRESS_BAR)).toBe(true);
    expect(page.toasts()).toEqual([
      { kind: 'error', title: 'Could not change address-bar reading', body: 'reader thread is stuck' },
    ]);
  });

  it('after a failure shows what the backend really does, should it have switched anyway', async () => {
    let reading = true;
    answers.get_address_bar_reading = () => reading;
    answers.set_address_bar_reading = () => {
      // Switched, then storing the choice failed.
      reading = false;
      throw 'database is locked';
    };
    await renderSettings();

    await click(switchFor(ADDRESS_BAR));
    await settle();
    expect(isOn(ADDRESS_BAR)).toBe(false);
  });
});

describe('start with the system', () => {
  it('switches the system start, then stores the choice', async () => {
    answers.get_autostart_enabled = () => true;
    const page = await renderSettings();

    await click(switchFor(AUTOSTART));
    expect(isOn(AUTOSTART)).toBe(false);
    expect(calls(shell, 'set_autostart_enabled')).toEqual([{ enabled: false }]);
    expect(calls(shell, 'set_setting')).toEqual([{ key: 'start_with_windows', value: 'false' }]);

    await click(switchFor(AUTOSTART));
    expect(isOn(AUTOSTART)).toBe(true);
    expect(calls(shell, 'set_setting')[1]).toEqual({ key: 'start_with_windows', value: 'true' });
    expect(page.toasts()).toEqual([]);
  });

  it('rolls back with an error toast and stores nothing when the system refuses', async () => {
    answers.get_autostart_enabled = () => true;
    answers.set_autostart_enabled = () => {
      throw 'registry is read-only';
    };
    const page = await renderSettings();

    await click(switchFor(AUTOSTART));
    expect(isOn(AUTOSTART)).toBe(true);
    expect(calls(shell, 'set_setting')).toEqual([]);
    expect(page.toasts()).toEqual([
      { kind: 'error', title: 'Could not update system start', body: 'registry is read-only' },
    ]);
  });

  it('keeps the switch and stays quiet when only storing the choice fails', async () => {
    answers.get_autostart_enabled = () => true;
    answers.set_setting = () => {
      throw 'disk full';
    };
    const page = await renderSettings();

    await click(switchFor(AUTOSTART));
    expect(isOn(AUTOSTART)).toBe(false);
    expect(page.toasts()).toEqual([]);
    expect(saving()).toBeNull();
  });

  it('shows "Saving…" in the head while the choice is being stored', async () => {
    const write = deferred<null>();
    answers.get_autostart_enabled = () => true;
    answers.set_setting = () => write.promise;
    await renderSettings();
    expect(saving()).toBeNull();

    await click(switchFor(AUTOSTART));
    expect(saving()).toBe('Saving…');
    await act(async () => write.resolve(null));
    await settle();
    expect(saving()).toBeNull();
  });
});

describe('do-not-disturb', () => {
  it('shows the store’s value, off until it is known, and toggles it', async () => {
    const page = await renderSettings();
    expect(page.useDnd.getState().enabled).toBeUndefined();
    expect(isOn(DND)).toBe(false);

    act(() => page.useDnd.setState({ enabled: true }));
    expect(isOn(DND)).toBe(true);

    await click(switchFor(DND));
    expect(isOn(DND)).toBe(false);
    expect(page.useDnd.getState().enabled).toBe(false);
    expect(calls(shell, 'set_dnd_enabled')).toEqual([{ enabled: false }]);

    await click(switchFor(DND));
    expect(calls(shell, 'set_dnd_enabled')[1]).toEqual({ enabled: true });
  });
});

describe('theme', () => {
  it('stores, applies and mirrors the chosen theme', async () => {
    await renderSettings();
    expect(pressed('Theme')).toEqual(['Dark']);

    await click(themeButton('Light'));
    expect(pressed('Theme')).toEqual(['Light']);
    // The page's own write, then the theme module's.
    expect(calls(shell, 'set_setting')).toEqual([
      { key: 'theme', value: 'light' },
      { key: 'theme', value: 'light' },
    ]);
    expect(calls(shell, 'set_window_theme')).toEqual([{ theme: 'light' }]);
    expect(document.documentElement.classList.contains('light')).toBe(true);
    expect(localStorage.getItem('quorvel.theme')).toBe('light');

    await click(themeButton('System'));
    expect(pressed('Theme')).toEqual(['System']);
    expect(calls(shell, 'set_window_theme')[1]).toEqual({ theme: null });
  });

  it.each([
    ['the page’s write', 1],
    ['the theme module’s write', 2],
  ])('puts the former theme back with an error toast when %s fails', async (_case, failing) => {
    let writes = 0;
    answers.set_setting = () => {
      writes += 1;
      if (writes === failing) throw 'settings table locked';
      return null;
    };
    const page = await renderSettings();

    await click(themeButton('Light'));
    expect(pressed('Theme')).toEqual(['Dark']);
    expect(document.documentElement.classList.contains('light')).toBe(false);
    expect(calls(shell, 'set_window_theme')).toEqual([]);
    expect(page.toasts()).toEqual([
      { kind: 'error', title: 'Could not change the theme', body: 'settings table locked' },
    ]);
    expect(saving()).toBeNull();
  });
});

describe('news of the settings', () => {
  const news = async (kinds: string[]) => {
    await act(async () => {
      shell.emit('quorvel://data-changed', { kinds });
    });
    await settle();
  };

  it('shows and applies what was chosen elsewhere, reading only for its own kind', async () => {
    answers.get_address_bar_reading = () => false;
    await renderSettings();
    expect([isOn(ADDRESS_BAR), pressed('Theme')]).toEqual([false, ['Dark']]);

    answers.get_address_bar_reading = () => true;
    answers.get_setting = (args) => (args?.key === 'theme' ? 'light' : null);
    await news(['usage', 'apps']);
    expect(isOn(ADDRESS_BAR)).toBe(false);

    await news(['settings']);
    expect([isOn(ADDRESS_BAR), pressed('Theme')]).toEqual([true, ['Light']]);
    expect(document.documentElement.classList.contains('light')).toBe(true);
    expect(calls(shell, 'set_window_theme')).toEqual([{ theme: 'light' }]);
    // Taken on, not stored again.
    expect(calls(shell, 'set_setting')).toEqual([]);
  });

  it('does not let a read begun before a choice made here undo it', async () => {
    answers.get_address_bar_reading = () => false;
    await renderSettings();
    const before = deferred<boolean>();
    answers.get_address_bar_reading = () => before.promise;
    await news(['settings']);

    await click(switchFor(ADDRESS_BAR));
    expect(isOn(ADDRESS_BAR)).toBe(true);
    await act(async () => before.resolve(false));
    await settle();
    expect(isOn(ADDRESS_BAR)).toBe(true);
  });
});
