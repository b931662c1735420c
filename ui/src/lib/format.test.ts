import { afterEach, describe, expect, it, vi } from 'vitest';

import { formatMinutes, formatSeconds, localDateToday, plural, ymd } from './format';

afterEach(() => {
  vi.useRealTimers();
});

describe('formatSeconds', () => {
  it.each([
    [0, '0 m'],
    [59, '0 m'],
    [60, '1 m'],
    [3599, '59 m'],
    [3600, '1 h'],
    [3660, '1 h 1 m'],
    [7325.9, '2 h 2 m'],
    [90_061, '25 h 1 m'],
    [-5, '0 m'],
    [Number.NaN, '0 m'],
  ])('%s s is %j', (seconds, text) => {
    expect(formatSeconds(seconds)).toBe(text);
  });
});

describe('formatMinutes', () => {
  it.each([
    [0, '0 m'],
    [59.9, '59 m'],
    [60, '1 h'],
    [90, '1 h 30 m'],
    [1500, '25 h'],
    [-1, '0 m'],
  ])('%s min is %j', (minutes, text) => {
    expect(formatMinutes(minutes)).toBe(text);
  });
});

describe('dates', () => {
  it.each([
    [new Date(2026, 0, 5, 0, 0), '2026-01-05'],
    [new Date(2025, 11, 31, 23, 59, 59), '2025-12-31'],
    [new Date(987, 8, 9, 12), '987-09-09'],
  ])('ymd of %s is %s, in local time', (date, text) => {
    expect(ymd(date)).toBe(text);
  });

  it('localDateToday is the local calendar day, also just before midnight', () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(new Date(2026, 2, 9, 23, 59, 30));
    expect(localDateToday()).toBe('2026-03-09');
  });
});

describe('plural', () => {
  it.each([
    [0, 'apps'],
    [1, 'app'],
    [2, 'apps'],
    [-1, 'apps'],
  ])('%s → %s', (n, noun) => {
    expect(plural(n, 'app')).toBe(`${n} ${noun}`);
  });
});
