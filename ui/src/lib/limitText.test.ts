import { describe, expect, it } from 'vitest';

import { formatDaysOfWeek, formatLimitMinutes } from './limitText';

describe('formatLimitMinutes', () => {
  it.each([
    [0, '0m'],
    [45, '45m'],
    [59.6, '1h'],
    [60, '1h'],
    [90, '1h 30m'],
    [120, '2h'],
    [1440, '24h'],
    [-5, '0m'],
  ])('%s minutes read %j', (minutes, text) => {
    expect(formatLimitMinutes(minutes)).toBe(text);
  });
});

describe('formatDaysOfWeek', () => {
  it.each([
    [127, 'every day'],
    [0, 'no days'],
    [1, 'Mondays'],
    [64, 'Sundays'],
    [31, 'Monday, Tuesday, Wednesday, Thursday and Friday'],
    [96, 'Saturday and Sunday'],
    [21, 'Monday, Wednesday and Friday'],
    // A stray high bit is not a day and does not make the mask "every day".
    [255, 'Monday, Tuesday, Wednesday, Thursday, Friday, Saturday and Sunday'],
    [128 + 2, 'Tuesdays'],
  ])('mask %s reads %j', (mask, text) => {
    expect(formatDaysOfWeek(mask)).toBe(text);
  });
});
