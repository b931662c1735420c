import { act, fireEvent, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { click, settle } from '../../test/react';
import { FOCUS_LENGTH, press, pressed, renderSettings, typeInto, useSettingsPageHooks } from '../../test/settingsPage';

const KEY = 'quorvel.defaultFocusMinutes';

let announced: number[];
const onAnnounce = (e: Event) => announced.push((e as CustomEvent<{ minutes: number }>).detail.minutes);

const chip = (name: string) => screen.getByRole('button', { name });
const field = () => screen.queryByRole('spinbutton', { name: 'Custom duration in minutes' }) as HTMLInputElement | null;
const stored = () => localStorage.getItem(KEY);

async function openCustom(): Promise<HTMLInputElement> {
  await click(chip('Custom'));
  const input = field();
  if (!input) throw new Error('the custom field did not open');
  return input;
}

async function leave(input: HTMLElement) {
  await act(async () => {
    fireEvent.blur(input);
  });
  await settle();
}

useSettingsPageHooks();

beforeEach(() => {
  announced = [];
  window.addEventListener('quorvel:focus-duration-changed', onAnnounce);
});

afterEach(() => {
  window.removeEventListener('quorvel:focus-duration-changed', onAnnounce);
});

describe('chips', () => {
  it('shows the stored length and stores and announces each chosen chip', async () => {
    localStorage.setItem(KEY, '90');
    await renderSettings();
    expect(pressed(FOCUS_LENGTH)).toEqual(['90m']);

    await click(chip('50m'));
    expect(pressed(FOCUS_LENGTH)).toEqual(['50m']);
    expect(stored()).toBe('50');

    await click(chip('15m'));
    expect(pressed(FOCUS_LENGTH)).toEqual(['15m']);
    expect(announced).toEqual([50, 15]);
  });

  it('marks "Custom" for a stored length that is none of the chips', async () => {
    localStorage.setItem(KEY, '45');
    await renderSettings();
    expect(pressed(FOCUS_LENGTH)).toEqual(['Custom']);
  });

  it('closes the custom field when a chip is chosen', async () => {
    await renderSettings();
    await openCustom();
    await click(chip('90m'));
    expect(field()).toBeNull();
    expect(stored()).toBe('90');
  });
});

describe('custom field', () => {
  it('opens focused on the current length and closes again from its chip', async () => {
    localStorage.setItem(KEY, '50');
    await renderSettings();
    expect(chip('Custom').getAttribute('aria-expanded')).toBe('false');

    const input = await openCustom();
    expect(document.activeElement).toBe(input);
    expect(input.value).toBe('50');
    expect([input.min, input.max, input.step]).toEqual(['5', '90', '5']);
    expect(chip('Custom').getAttribute('aria-expanded')).toBe('true');

    await click(chip('Custom'));
    expect(field()).toBeNull();
    expect(announced).toEqual([]);
  });

  // Enter and leaving the field take the number alike.
  it.each([
    ['3', 'Enter', '5', ['Custom']],
    ['200', 'Enter', '90', ['90m']],
    ['45', 'Enter', '45', ['Custom']],
    ['50', 'Enter', '50', ['50m']],
    ['3', 'blur', '5', ['Custom']],
    ['200', 'blur', '90', ['90m']],
    ['45', 'blur', '45', ['Custom']],
    ['50', 'blur', '50', ['50m']],
  ])('%s then %s stores %s', async (text, how, minutes, chosen) => {
    await renderSettings();
    const input = await openCustom();
    await typeInto(input, text);
    if (how === 'Enter') await press(input, 'Enter');
    else await leave(input);

    expect(field()).toBeNull();
    expect(stored()).toBe(minutes);
    expect(announced).toEqual([Number(minutes)]);
    expect(pressed(FOCUS_LENGTH)).toEqual(chosen);
  });

  it('changes nothing for "abc": Enter keeps the field open, leaving it closes it', async () => {
    await renderSettings();
    const input = await openCustom();
    await typeInto(input, 'abc');
    await press(input, 'Enter');
    expect(field()).not.toBeNull();

    await leave(input);
    expect(field()).toBeNull();
    expect(stored()).toBeNull();
    expect(announced).toEqual([]);
    expect(pressed(FOCUS_LENGTH)).toEqual(['25m']);
  });

  it('drops what was typed on Escape', async () => {
    await renderSettings();
    const input = await openCustom();
    await typeInto(input, '45');
    await press(input, 'Escape');
    expect(field()).toBeNull();
    expect(stored()).toBeNull();
    expect(pressed(FOCUS_LENGTH)).toEqual(['25m']);
  });
});
