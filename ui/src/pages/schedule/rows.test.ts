import { describe, expect, it } from 'vitest';

import type { Schedule } from '../../api';
import { makeApp } from '../../test/fixtures';
import {
  axisLabels,
  blocksText,
  daysLabel,
  eyebrowText,
  formatTime,
  isFormValid,
  liveSchedules,
  joinNames,
  nextLiveChange,
  nextScheduleStart,
  nowLinePercent,
  parseAppIds,
  parseTime,
  parseTimeOrZero,
  statusLine,
  toggleDay,
  toggleId,
  weekBlocks,
  weekDescription,
  weekWindow,
} from './rows';

const hm = (h: number, m = 0) => h * 60 + m;

function schedule(fields: Partial<Schedule> = {}): Schedule {
  return {
    id: 1,
    name: 'Rule',
    enabled: true,
    days_of_week: 127,
    start_minutes: hm(9),
    end_minutes: hm(17),
    app_ids_json: '[]',
    start_date: null,
    end_date: null,
    ...fields,
  };
}

// 2026-03-09 is a Monday; every time below is local.
const at = (day: 'Mon' | 'Tue' | 'Wed' | 'Sat' | 'Sun', h: number, m = 0) =>
  new Date(2026, 2, { Mon: 9, Tue: 10, Wed: 11, Sat: 14, Sun: 15 }[day], h, m);

const MON = 1;
const night = schedule({ name: 'Night', days_of_week: MON, start_minutes: hm(22), end_minutes: hm(6) });
const office = schedule({ name: 'Office', days_of_week: 31, start_minutes: hm(9), end_minutes: hm(17) });

describe('liveSchedules', () => {
  it('takes the backend’s live ids, but not a schedule the page has just switched off', () => {
    const list = [office, { ...night, id: 2 }, schedule({ id: 3, enabled: false })];
    expect(liveSchedules(list, new Set([1, 3])).map((s) => s.id)).toEqual([1]);
    expect(liveSchedules(list, new Set())).toEqual([]);
    // An id the page does not list is no row of its own.
    expect(liveSchedules(list, new Set([9]))).toEqual([]);
  });
});

describe('nextScheduleStart', () => {
  const first = schedule({ id: 1, name: 'First', days_of_week: 2, start_minutes: hm(9) });
  const second = schedule({ id: 2, name: 'Second', days_of_week: 2, start_minutes: hm(9) });

  it.each([
    ['a tie goes to the earlier in the list', [first, second], at('Mon', 20), 'First', 'tomorrow', hm(13)],
    ['list order does not beat a sooner start', [first, { ...second, start_minutes: hm(8) }], at('Mon', 20), 'Second', 'tomorrow', hm(12)],
    ['later today', [schedule({ name: 'Eve', start_minutes: hm(19) })], at('Mon', 18), 'Eve', 'today', hm(1)],
    ['a start right now is still ahead', [schedule({ name: 'Now' })], at('Mon', 9), 'Now', 'today', 0],
    ['across the week end', [schedule({ name: 'Mon', days_of_week: MON })], at('Sat', 12), 'Mon', 'Mon', hm(48 - 12 + 9)],
    // Only Monday, and Monday's start has passed: the same weekday next week.
    ['a week ahead', [schedule({ name: 'Weekly', days_of_week: MON })], at('Mon', 12), 'Weekly', 'Mon', hm(7 * 24 - 3)],
    ['two days ahead', [schedule({ name: 'Wed', days_of_week: 4 })], at('Mon', 12), 'Wed', 'Wed', hm(45)],
  ])('%s', (_case, list, now, name, dayLabel, inMinutes) => {
    expect(nextScheduleStart(list, now)).toMatchObject({ schedule: { name }, dayLabel, inMinutes });
  });

  it.each([
    ['a range that has ended', { end_date: '2026-03-08' }, null],
    ['a range that starts later in the week', { start_date: '2026-03-11' }, 'Wed'],
    ['a range whose first day is tomorrow', { start_date: '2026-03-10' }, 'tomorrow'],
    ['a range whose last day is today', { end_date: '2026-03-09' }, 'today'],
    ['a range that ends today, start passed', { end_date: '2026-03-09', start_minutes: hm(7) }, null],
  ])('keeps to the date range: %s', (_case, fields, dayLabel) => {
    const next = nextScheduleStart([schedule(fields)], at('Mon', 8));
    if (dayLabel === null) expect(next).toBeNull();
    else expect(next?.dayLabel).toBe(dayLabel);
  });

  it('skips schedules that are off or have no days', () => {
    const off = schedule({ enabled: false });
    const noDays = schedule({ days_of_week: 0 });
    expect(nextScheduleStart([off, noDays], at('Mon', 8))).toBeNull();
    expect(nextScheduleStart([off, noDays, first], at('Mon', 8))?.schedule).toBe(first);
  });
});

describe('nextLiveChange', () => {
  // The local time of day of the moment, and whether it is on the same day as `now`.
  const moment = (list: Schedule[], now: Date) => {
    const next = nextLiveChange(list, now);
    const sameDay = next.toDateString() === now.toDateString();
    return sameDay ? `${next.getHours()}:${String(next.getMinutes()).padStart(2, '0')}` : `next day ${next.getHours()}:00`;
  };

  it.each<[string, Schedule[], Date, string]>([
    ['a start ahead', [schedule()], at('Mon', 8, 30), '9:00'],
    ['its end, once started', [schedule()], at('Mon', 9), '17:00'],
    ['the sooner of two schedules', [schedule(), schedule({ id: 2, start_minutes: hm(10), end_minutes: hm(11) })], at('Mon', 9, 30), '10:00'],
    ['an overnight end is tomorrow: midnight first', [schedule({ start_minutes: hm(22), end_minutes: hm(6) })], at('Mon', 23), 'next day 0:00'],
    ['an overnight end, after midnight', [schedule({ start_minutes: hm(22), end_minutes: hm(6) })], at('Tue', 1), '6:00'],
    ['an end at 24:00 is midnight', [schedule({ start_minutes: hm(20), end_minutes: hm(24) })], at('Mon', 21), 'next day 0:00'],
    ['a start at midnight is not ahead of midnight itself', [schedule({ start_minutes: 0, end_minutes: hm(1) })], at('Mon', 0, 30), '1:00'],
    ['a switched-off schedule does not count', [schedule({ enabled: false })], at('Mon', 8), 'next day 0:00'],
    ['none at all: midnight', [], at('Mon', 12), 'next day 0:00'],
    // Days of the week and date ranges change at midnight, which is always a candidate.
    ['on a day the schedule does not run, still its minutes', [schedule({ days_of_week: 4 })], at('Mon', 8), '9:00'],
  ])('%s', (_case, list, now, expected) => {
    expect(moment(list, now)).toBe(expected);
  });

  it('is strictly after the minute of now, seconds in', () => {
    expect(moment([schedule()], new Date(2026, 2, 9, 9, 0, 30))).toBe('17:00');
  });

  it('keeps to local time on a day the clock moves', () => {
    // The last Sunday of March: the clock moves in much of Europe (in zones without a change
    // the case holds as well).
    const now = new Date(2026, 2, 29, 1, 0);
    const next = nextLiveChange([schedule({ start_minutes: hm(9) })], now);
    expect([next.getDate(), next.getHours(), next.getMinutes()]).toEqual([29, 9, 0]);
    expect(nextLiveChange([], now).getTime()).toBe(new Date(2026, 2, 30).getTime());
  });
});

describe('statusLine and eyebrow', () => {
  const late = schedule({ id: 2, name: 'Late', start_minutes: hm(8), end_minutes: hm(2) });
  const nightly = { ...night, id: 2 };
  it.each([
    ['a live schedule, and no next', [office], [1], at('Mon', 10), 'Office until 17:00.'],
    ['every live schedule', [office, late], [1, 2], at('Mon', 10), 'Office until 17:00 · Late until 02:00.'],
    ['the next start when nothing is live', [office, nightly], [], at('Mon', 18), 'Next: Night at 22:00 today.'],
    ['tomorrow', [office], [], at('Mon', 18), 'Next: Office at 09:00 tomorrow.'],
    // Wednesdays only (bit 2), seen on a Monday evening.
    ['a later weekday', [{ ...office, days_of_week: 4 }], [], at('Mon', 18), 'Next: Office at 09:00 on Wed.'],
    ['nothing at all', [schedule({ enabled: false })], [], at('Mon', 18), 'No rule is scheduled right now.'],
  ])('%s', (_case, list, live, now, text) => {
    expect(statusLine(list, new Set(live), now)).toBe(text);
  });

  it.each([
    [0, 0, 'No schedules yet'],
    [1, 0, '1 schedule · 0 live right now'],
    [3, 2, '3 schedules · 2 live right now'],
  ])('%i schedules, %i live', (n, live, text) => {
    expect(eyebrowText(n, live)).toBe(text);
  });
});

describe('day masks', () => {
  it.each([
    [0, 'No days'],
    [127, 'Every day'],
    [31, 'Weekdays'],
    [96, 'Weekends'],
    [5, 'Mon, Wed'],
    [64, 'Sun'],
    [63, 'Mon, Tue, Wed, Thu, Fri, Sat'],
  ])('mask %i reads "%s"', (mask, text) => {
    expect(daysLabel(mask)).toBe(text);
  });

  it('toggles one bit at a time', () => {
    expect(toggleDay(31, 0)).toBe(30);
    expect(toggleDay(31, 5)).toBe(63);
    expect(toggleDay(toggleDay(96, 6), 6)).toBe(96);
  });
});

describe('times of day', () => {
  it.each([
    [0, '00:00'],
    [hm(9, 5), '09:05'],
    [hm(23, 59), '23:59'],
  ])('%i minutes is %s', (minutes, text) => {
    expect(formatTime(minutes)).toBe(text);
    expect(parseTime(text)).toBe(minutes);
  });

  it.each([
    ['07:30', hm(7, 30), hm(7, 30)],
    ['', NaN, 0],
    ['07:', NaN, hm(7)],
    [':30', NaN, 30],
    ['ab:cd', NaN, NaN],
  ])('"%s" reads as %d, or %d where an empty part is 0', (text, strict, lenient) => {
    expect(parseTime(text)).toBe(strict);
    expect(parseTimeOrZero(text)).toBe(lenient);
  });
});

describe('apps of a schedule', () => {
  const apps = [makeApp(1, 'code.exe', { display_name: 'Code' }), makeApp(2, 'slack.exe', { display_name: 'Slack' })];

  it.each([
    ['[2,1]', [2, 1]],
    ['[1,"2",null,3]', [1, 3]],
    ['{"a":1}', []],
    ['not json', []],
    ['', []],
  ])('parses %s', (json, ids) => {
    expect(parseAppIds(json)).toEqual(ids);
  });

  it.each([
    [[], ''],
    [['A'], 'A'],
    [['A', 'B'], 'A and B'],
    [['A', 'B', 'C'], 'A, B and C'],
    [['A', 'B', 'C', 'D'], 'A, B, C and D'],
  ])('joins %j', (names, text) => {
    expect(joinNames(names)).toBe(text);
  });

  it.each([
    ['[2,1]', 'Blocks Slack and Code'],
    ['[9,2]', 'Blocks Slack'],
    ['[8,9]', 'Blocks 2 apps'],
    ['[9]', 'Blocks 1 app'],
    ['[]', 'Blocks nothing yet — pick the apps it should close.'],
  ])('a schedule naming %s', (json, text) => {
    expect(blocksText(schedule({ app_ids_json: json }), apps)).toBe(text);
  });

  it('keeps the order of selection', () => {
    expect(toggleId([3, 1], 2)).toEqual([3, 1, 2]);
    expect(toggleId([3, 1, 2], 1)).toEqual([3, 2]);
  });

  it.each([
    [{ name: ' Deep ', daysOfWeek: 1, appIds: [1] }, true],
    [{ name: '   ', daysOfWeek: 1, appIds: [1] }, false],
    [{ name: 'Deep', daysOfWeek: 0, appIds: [1] }, false],
    [{ name: 'Deep', daysOfWeek: 1, appIds: [] }, false],
    [{ name: 'Deep', daysOfWeek: 1, appIds: [], newPrograms: [{ key: 'zed', path: '/opt/zed/zed', name: 'Zed' }] }, true],
    [{ name: 'Deep', daysOfWeek: 1, appIds: [], newPrograms: [] }, false],
  ])('form %j is valid: %s', (fields, valid) => {
    expect(isFormValid({ from: '09:00', to: '17:00', ...fields })).toBe(valid);
  });
});

describe('week grid', () => {
  it.each([
    ['no schedules', [], { start: hm(8), end: hm(23) }],
    ['inside the default hours', [office], { start: hm(8), end: hm(23) }],
    ['an early start rounds down', [schedule({ start_minutes: hm(6, 30), end_minutes: hm(7) })], { start: hm(6), end: hm(23) }],
    ['a late end rounds up', [schedule({ start_minutes: hm(20), end_minutes: hm(23, 30) })], { start: hm(8), end: hm(24) }],
    ['an overnight window does not stretch it', [night], { start: hm(8), end: hm(23) }],
    ['switched-off schedules count too', [schedule({ enabled: false, start_minutes: hm(5) })], { start: hm(5), end: hm(23) }],
  ])('the window with %s', (_case, list, window) => {
    expect(weekWindow(list)).toEqual(window);
  });

  it.each([
    [{ start: hm(8), end: hm(23) }, ['8 am', '11 am', '2 pm', '5 pm', '8 pm', '11 pm']],
    [{ start: 0, end: hm(24) }, ['12 am', '3 am', '6 am', '9 am', '12 pm', '3 pm', '6 pm', '9 pm', '12 am']],
    [{ start: hm(5), end: hm(23) }, ['5 am', '8 am', '11 am', '2 pm', '5 pm', '8 pm', '11 pm']],
  ])('axis labels of %j', (window, labels) => {
    expect(axisLabels(window)).toEqual(labels);
  });

  const window = { start: hm(8), end: hm(23) }; // 900 minutes long
  const shape = (columns: ReturnType<typeof weekBlocks>) =>
    columns.map((blocks) => blocks.map((b) => [+b.top.toFixed(2), +b.height.toFixed(2), b.evening]));

  it('places a daytime schedule on each of its days', () => {
    const columns = shape(weekBlocks([office], window));
    expect(columns.slice(0, 5)).toEqual(Array(5).fill([[6.67, 53.33, false]]));
    expect(columns.slice(5)).toEqual([[], []]);
  });

  it('draws an overnight schedule as two blocks on its own day', () => {
    // 22:00 to the window's end, and the window's start to 06:00 (above the window: minimum height).
    expect(shape(weekBlocks([night], window))).toEqual([[[93.33, 6.67, true], [0, 1.5, true]], [], [], [], [], [], []]);
  });

  it('gives a zero-length schedule the minimum height and skips switched-off ones', () => {
    const same = schedule({ days_of_week: 4, start_minutes: hm(12), end_minutes: hm(12) });
    const off = schedule({ enabled: false });
    expect(shape(weekBlocks([same, off], window))[2]).toEqual([[26.67, 1.5, false]]);
    expect(shape(weekBlocks([off], window)).flat()).toEqual([]);
  });

  it.each([
    [at('Mon', 8), 0],
    [at('Mon', 15, 30), 50],
    [at('Mon', 23), 100],
    [at('Mon', 7, 59), null],
    [at('Mon', 23, 1), null],
  ])('the now line at %s', (now, percent) => {
    expect(nowLinePercent(window, now)).toBe(percent);
  });

  it('describes every enabled schedule in a sentence', () => {
    const off = schedule({ name: 'Off', enabled: false });
    expect(weekDescription([office, off, night])).toBe(
      'Schedules this week. Office 09:00 to 17:00 on Weekdays. Night 22:00 to 06:00 on Mon',
    );
  });
});
