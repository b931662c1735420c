import { act, fireEvent, screen, within } from '@testing-library/react';
import { describe, expect, it } from 'vitest';

import { type FakeShell } from '../../test/fakeShell';
import { calls, card, isOn, renderSettings, switchFor, typeInto, useSettingsPageHooks, type Answer } from '../../test/settingsPage';
import { presenceSourceText } from './ScreenTimeCard';
import { storedAwayAfter } from './usePresenceSetting';

let shell: FakeShell;
let answers: Record<string, Answer>;
let stored: Record<string, string | null>;

useSettingsPageHooks((t) => {
  ({ shell, answers } = t);
  stored = {};
  const base = answers.get_setting;
  answers.get_setting = (args) => (String(args?.key) in stored ? stored[String(args?.key)] : base?.(args));
});

const ONLY_PRESENT = "Count time only while I'm at the computer";
const minutesField = () => screen.queryByRole('spinbutton', { name: 'Minutes without input before you count as away' });
const sourceNote = () => screen.queryByTestId('presence-source')?.textContent ?? null;

describe('what counts as screen time', () => {
  it('is on with three minutes by default, and names what tells presence', async () => {
    answers.get_monitor_status = () => ({
      status: 'measuring',
      source: 'sway',
      message: null,
      presence_source: 'kde_idle+logind',
      away: 'present',
    });
    await renderSettings();
    expect(isOn(ONLY_PRESENT)).toBe(true);
    expect((minutesField() as HTMLInputElement).value).toBe('3');
    expect(sourceNote()).toBe(
      "Quorvel tells that you are away through the compositor's idle timer and the login manager (lock, sleep, switching users).",
    );
  });

  it('says away time is counted where nothing can tell', async () => {
    answers.get_monitor_status = () => ({ status: 'measuring', source: 'x11', message: null, presence_source: null });
    await renderSettings();
    expect(sourceNote()).toBe('This desktop offers no way to tell that you are away, so time away is counted.');
  });

  it('shows the stored choice and saves a change of either', async () => {
    stored = { count_only_present: 'true', away_after_minutes: '10' };
    await renderSettings();
    expect((minutesField() as HTMLInputElement).value).toBe('10');

    await typeInto(minutesField()!, '25');
    // Out of range or unfinished: nothing is saved.
    await typeInto(minutesField()!, '0');
    await typeInto(minutesField()!, '61');
    await typeInto(minutesField()!, '');
    await act(async () => {
      fireEvent.click(switchFor(ONLY_PRESENT));
    });
    expect(calls(shell, 'set_setting')).toEqual([
      { key: 'away_after_minutes', value: '25' },
      { key: 'count_only_present', value: 'false' },
    ]);
    // Off: the threshold has nothing to do and is not shown.
    expect(minutesField()).toBeNull();
    expect(within(card('Screen time')).queryByTestId('presence-source')).toBeNull();
  });

  it('puts the switch back when the write fails', async () => {
    answers.set_setting = () => {
      throw 'database error: disk full';
    };
    await renderSettings();
    await act(async () => {
      fireEvent.click(switchFor(ONLY_PRESENT));
    });
    expect(isOn(ONLY_PRESENT)).toBe(true);
  });
});

describe('helpers', () => {
  it.each<[string | null, number]>([
    [null, 3],
    ['7', 7],
    ['0', 1],
    ['999', 60],
    ['-4', 1],
    ['five', 3],
    ['2.5', 3],
  ])('a stored threshold %s reads as %i', (text, minutes) => {
    expect(storedAwayAfter(text)).toBe(minutes);
  });

  it('joins source names as words', () => {
    expect(presenceSourceText('mutter_idle+logind+screensaver')).toBe(
      "GNOME's idle monitor, the login manager (lock, sleep, switching users) and the session's screen lock",
    );
    expect(presenceSourceText('something_new')).toBe('something_new');
  });
});
