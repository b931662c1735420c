import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import {
  DEFAULT_FOCUS_MINUTES_KEY,
  FOCUS_DURATION_CHANGED_EVENT,
  FOCUS_PRESETS,
  focusPreset,
  getDefaultFocusMinutes,
  isFocusPreset,
  setDefaultFocusMinutes,
} from './focusPresets';

beforeEach(() => {
  window.localStorage.clear();
});

afterEach(() => {
  window.localStorage.clear();
});

let seen: number[] = [];
const listener = (e: Event) => seen.push((e as CustomEvent<{ minutes: number }>).detail.minutes);

beforeEach(() => {
  seen = [];
  window.addEventListener(FOCUS_DURATION_CHANGED_EVENT, listener);
});

afterEach(() => {
  window.removeEventListener(FOCUS_DURATION_CHANGED_EVENT, listener);
});

describe('presets', () => {
  it('offers the lengths in order, each with its label', () => {
    expect(FOCUS_PRESETS).toEqual([5, 15, 25, 45, 60, 90]);
    expect(focusPreset(45)).toEqual({ minutes: 45, name: 'Deep work', hint: 'Get into the flow', sessionLabel: '45 min' });
    expect(FOCUS_PRESETS.map((m) => focusPreset(m)?.name)).toEqual([
      'Quick reset',
      'Coffee break',
      'Classic pomodoro',
      'Deep work',
      'Long focus',
      'Flow state',
    ]);
  });

  it.each([50, 0, 25.5, Number.NaN])('has no entry for %s', (minutes) => {
    expect(isFocusPreset(minutes)).toBe(false);
    expect(focusPreset(minutes)).toBeUndefined();
  });
});

describe('default focus length', () => {
  it.each([
    ['a preset', '45', 45],
    ['a length that is no preset', '50', 50],
    ['a length under five minutes', '3', 25],
    ['a length over ninety minutes', '120', 25],
    ['a part minute', '25.5', 25],
    ['text that is no number', 'abc', 25],
    ['an empty text', '', 25],
    ['nothing stored', null, 25],
  ])('with %s stored gives the right length', (_case, stored, minutes) => {
    if (stored !== null) window.localStorage.setItem(DEFAULT_FOCUS_MINUTES_KEY, stored);
    expect(getDefaultFocusMinutes()).toBe(minutes);
  });

  it('stores any length and announces it, even one that reads back as the default', () => {
    setDefaultFocusMinutes(50);
    expect(window.localStorage.getItem(DEFAULT_FOCUS_MINUTES_KEY)).toBe('50');
    expect(getDefaultFocusMinutes()).toBe(50);
    setDefaultFocusMinutes(120);
    expect(seen).toEqual([50, 120]);
    expect(getDefaultFocusMinutes()).toBe(25);
  });

  it('a storage that fails reads as 25 and a failed write announces nothing', () => {
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new Error('denied');
    });
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new Error('quota');
    });
    expect(getDefaultFocusMinutes()).toBe(25);
    expect(() => setDefaultFocusMinutes(45)).not.toThrow();
    expect(seen).toEqual([]);
  });
});
