import { describe, expect, it } from 'vitest';

import { addDays, dayList, daysBetween, longDay, shortDay, shortMonthDay, shortWeekday, weekdayOf } from './days';

describe('addDays', () => {
  it.each([
    ['into a leap day', '2024-03-01', -1, '2024-02-29'],
    ['out of a leap day', '2024-02-29', 1, '2024-03-01'],
    ['over February of a common year', '2025-03-01', -1, '2025-02-28'],
    ['back over a year end', '2026-01-01', -1, '2025-12-31'],
    ['forward over a year end', '2025-12-31', 1, '2026-01-01'],
    ['over a 30-day month end', '2026-04-30', 1, '2026-05-01'],
    ['over a 31-day month end', '2026-03-31', 1, '2026-04-01'],
    ['over a daylight-saving change', '2026-03-29', -1, '2026-03-28'],
    ['to the prefetch start, 89 days back', '2026-03-09', -89, '2025-12-10'],
    ['to the year start, 364 days back', '2026-03-09', -364, '2025-03-10'],
    ['364 days back in a leap year', '2024-12-31', -364, '2024-01-02'],
    ['364 days back over a leap day', '2025-02-28', -364, '2024-03-01'],
    ['by nothing', '2026-03-09', 0, '2026-03-09'],
  ])('counts calendar days %s', (_case, date, n, expected) => {
    expect(addDays(date, n)).toBe(expected);
    expect(daysBetween(date, expected)).toBe(n);
  });
});

describe('dayList', () => {
  it('ends with today, oldest first, through a leap day', () => {
    expect(dayList('2024-03-01', 3)).toEqual(['2024-02-28', '2024-02-29', '2024-03-01']);
  });

  it('gives a year of distinct consecutive days', () => {
    const year = dayList('2026-03-09', 365);
    expect(year).toHaveLength(365);
    expect(year[0]).toBe('2025-03-10');
    expect(year[364]).toBe('2026-03-09');
    expect(new Set(year).size).toBe(365);
  });
});

describe('day names', () => {
  it.each([
    ['2026-03-08', 0, 'Sun', 'Mar 8', 'Sunday, Mar 8', 'Sun, Mar 8'],
    ['2024-02-29', 4, 'Thu', 'Feb 29', 'Thursday, Feb 29', 'Thu, Feb 29'],
    ['2025-12-31', 3, 'Wed', 'Dec 31', 'Wednesday, Dec 31', 'Wed, Dec 31'],
  ])('names %s by its calendar date', (date, weekday, short, monthDay, long, shortLong) => {
    expect(weekdayOf(date)).toBe(weekday);
    expect(shortWeekday(date, 'en-US')).toBe(short);
    expect(shortMonthDay(date, 'en-US')).toBe(monthDay);
    expect(longDay(date, 'en-US')).toBe(long);
    expect(shortDay(date, 'en-US')).toBe(shortLong);
  });
});
