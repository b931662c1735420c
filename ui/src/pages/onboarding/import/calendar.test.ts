import { describe, expect, it } from 'vitest';

import { canShowNext, canShowPrevious, monthCells, shiftMonth, weekdayShort, type MonthRef } from './calendar';
import { calendarDays, type CalendarDay } from './rows';

const march2026: MonthRef = { year: 2026, month: 2 };

describe('monthCells', () => {
  it('starts weeks on Sunday and pads both ends to whole weeks', () => {
    // 1 March 2026 is a Sunday; 1 April 2026 a Wednesday.
    const march = monthCells(march2026, [], '2026-03-31');
    expect(march).toHaveLength(35);
    expect(march[0]?.date).toBe('2026-03-01');
    expect(march[30]?.date).toBe('2026-03-31');
    expect(march.slice(31)).toEqual([null, null, null, null]);

    const april = monthCells({ year: 2026, month: 3 }, [], '2026-04-30');
    expect(april.slice(0, 3)).toEqual([null, null, null]);
    expect(april[3]?.date).toBe('2026-04-01');
    expect(april).toHaveLength(35);
  });

  it('on the first of the month, draws every later day as a future day', () => {
    const days = calendarDays([{ date: '2026-03-01', site_seconds: 30, app_seconds: 30 }], new Date(2026, 2, 1, 9));
    const cells = monthCells(march2026, days, '2026-03-01').filter((c) => c !== null);
    expect(cells[0]).toMatchObject({ date: '2026-03-01', today: true, future: false, totalSeconds: 60 });
    expect(cells.slice(1).every((c) => c.future && !c.today && c.totalSeconds === 0)).toBe(true);
  });

  it('scales intensity to the busiest day of the shown month', () => {
    const days: CalendarDay[] = [
      { date: '2026-02-28', siteSeconds: 99_999, appSeconds: 0, totalSeconds: 99_999 },
      { date: '2026-03-02', siteSeconds: 3600, appSeconds: 0, totalSeconds: 3600 },
      { date: '2026-03-03', siteSeconds: 900, appSeconds: 900, totalSeconds: 1800 },
    ];
    const cells = monthCells(march2026, days, '2026-03-09');
    const byDate = (date: string) => cells.find((c) => c?.date === date);
    expect(byDate('2026-03-02')?.intensity).toBeCloseTo(1 - Math.exp(-1));
    expect(byDate('2026-03-03')?.intensity).toBeCloseTo(1 - Math.exp(-0.5));
    expect(byDate('2026-03-04')?.intensity).toBe(0);
  });
});

describe('month navigation limits', () => {
  // The 180 days ending 1 March 2026 start on 3 September 2025.
  const first = '2025-09-03';
  const today = '2026-03-01';

  it.each<[string, MonthRef, boolean, boolean]>([
    ['the current month, on its first day', march2026, true, false],
    ['the month before', { year: 2026, month: 1 }, true, true],
    ['across the year end', { year: 2026, month: 0 }, true, true],
    ['the month after the first day of data', { year: 2025, month: 9 }, true, true],
    ['the month of the first day of data', { year: 2025, month: 8 }, false, true],
  ])('%s', (_case, shown, previous, next) => {
    expect(canShowPrevious(shown, first)).toBe(previous);
    expect(canShowNext(shown, today)).toBe(next);
  });

  it('steps over year ends both ways', () => {
    expect(shiftMonth({ year: 2026, month: 0 }, -1)).toEqual({ year: 2025, month: 11 });
    expect(shiftMonth({ year: 2025, month: 11 }, 1)).toEqual({ year: 2026, month: 0 });
  });
});

describe('weekdayShort', () => {
  it.each([
    ['2026-03-08', 'Su'],
    ['2026-03-09', 'M'],
    ['2026-03-12', 'T'],
    ['2026-03-14', 'Sa'],
  ])('%s is %s', (date, label) => {
    expect(weekdayShort(date)).toBe(label);
  });
});
