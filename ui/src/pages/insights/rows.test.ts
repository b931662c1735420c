import { describe, expect, it } from 'vitest';

import type { DailySeconds } from '../../api';
import { makeApp, topApp } from '../../test/fixtures';
import { addDays, dayList } from './days';
import {
  bucketForCategory,
  bucketOf,
  buildSeries,
  categoryBarLabel,
  categoryShares,
  changePercent,
  changeText,
  formatAxisMinutes,
  indexApps,
  monthChartLabel,
  monthFootnote,
  topAppRows,
  weekStats,
  type MonthDay,
} from './rows';

const TODAY = '2026-03-09'; // a Monday
const NO_APPS = indexApps([]);

/** Daily rows of `perDay(i)` minutes for `count` days from `daysBack` days before today. */
const days = (daysBack: number, count: number, perDay: (i: number) => number): DailySeconds[] =>
  dayList(addDays(TODAY, count - 1 - daysBack), count).map((date, i) => ({ date, seconds: perDay(i) * 60 }));

describe('buckets', () => {
  it.each([
    ['work', 'work'],
    ['social', 'social'],
    ['entertainment', 'entertainment'],
    ['games', 'entertainment'],
    ['browsers', 'browsers'],
    ['other', 'other'],
    ['productivity', 'other'],
    ['', 'other'],
    ['constructor', 'other'],
  ])('category %j goes to %s', (category, bucket) => {
    expect(bucketForCategory(category)).toBe(bucket);
  });

  const apps = indexApps([
    makeApp(1, 'C:\\Apps\\Chrome.exe', { category: 'work' }),
    makeApp(2, 'c:\\apps\\firefox.exe', { category: '' }),
    makeApp(3, 'c:\\old\\slack.exe', { category: 'social' }),
    makeApp(4, 'd:\\new\\slack.exe', { category: 'games' }),
  ]);

  it.each([
    ['a stored category, matched by file name in any case', 'c:\\other\\chrome.exe', 'Chrome', 'work'],
    ['the last tracked app of a file name', 'c:\\x\\slack.exe', 'Slack', 'entertainment'],
    ['a browser without a stored category', 'c:\\apps\\firefox.exe', 'Firefox', 'browsers'],
    ['an untracked browser, whatever its name', '/usr/bin/brave', 'Notes', 'browsers'],
    ['a guess from the name alone', 'c:\\apps\\dc.exe', 'Discord', 'social'],
    ['a game guessed by name', 'c:\\games\\launcher.exe', 'Steam', 'entertainment'],
    ['nothing recognised', 'c:\\apps\\tool.exe', 'Tool', 'other'],
  ])('%s', (_case, bundle_id, display_name, bucket) => {
    expect(bucketOf({ bundle_id, display_name }, apps)).toBe(bucket);
  });
});

describe('buildSeries', () => {
  it('adds up rows of one date before rounding and counts missing days as 0', () => {
    const rows: DailySeconds[] = [
      { date: TODAY, seconds: 20 },
      { date: TODAY, seconds: 20 },
      { date: '2026-03-07', seconds: 89 },
      { date: '2026-03-06', seconds: 90 },
      // Outside every window.
      { date: '2026-03-10', seconds: 6000 },
    ];
    const { week } = buildSeries(TODAY, rows, 'en-US');
    expect(week.map((d) => [d.date, d.label, d.minutes, d.isToday])).toEqual([
      ['2026-03-03', 'Tue', 0, false],
      ['2026-03-04', 'Wed', 0, false],
      ['2026-03-05', 'Thu', 0, false],
      ['2026-03-06', 'Fri', 2, false],
      ['2026-03-07', 'Sat', 1, false],
      ['2026-03-08', 'Sun', 0, false],
      ['2026-03-09', 'Mon', 1, true],
    ]);
    expect(week[6]?.longLabel).toBe('Monday, Mar 9');
  });

  it('cuts the month, the year and the week before out of the same totals', () => {
    const rows = days(364, 365, (i) => i + 1);
    const series = buildSeries(TODAY, rows, 'en-US');
    expect(series.month).toHaveLength(30);
    expect(series.month[0]).toEqual({ date: '2026-02-08', label: 'Feb 8', longLabel: 'Sunday, Feb 8', minutes: 336 });
    expect(series.year).toHaveLength(365);
    expect(series.year[0]).toEqual({ date: '2025-03-10', minutes: 1 });
    expect(series.year[364]).toEqual({ date: TODAY, minutes: 365 });
    // Days 13 to 7 before today.
    expect(series.previousWeek).toEqual([352, 353, 354, 355, 356, 357, 358]);
  });
});

describe('the week against the one before', () => {
  const statsFor = (thisWeek: number, lastWeek: number) => {
    const rows = [...days(13, 7, () => lastWeek), ...days(6, 7, () => thisWeek)];
    const series = buildSeries(TODAY, rows, 'en-US');
    return weekStats(series.week, series.previousWeek);
  };

  it.each([
    [10, 0, '100% more than last week', 'up'],
    [0, 10, '100% less than last week', 'down'],
    [30, 1, '999% more than last week', 'up'],
    [15, 10, '50% more than last week', 'up'],
    [12, 12, 'the same as last week', null],
    [0, 0, 'the same as last week', null],
  ])('%s minutes a day after %s: "%s"', (thisWeek, lastWeek, text, direction) => {
    const stats = statsFor(thisWeek, lastWeek);
    expect(stats.average).toBe(thisWeek);
    expect(changeText(stats)).toEqual({ text, direction });
  });

  it.each([
    ['no time before and some now', 5, 0, 100],
    ['no time either week', 0, 0, 0],
    ['a rise past the clamp', 30, 1, 999],
    ['a rise just under it', 10, 1, 900],
    ['the whole week gone', 0, 7, -100],
    ['a rounded share', 13, 9, 44],
    ['a fall', 6, 9, -33],
  ])('percentage with %s', (_case, average, previous, percent) => {
    expect(changePercent(average, previous)).toBe(percent);
  });

  it('averages over seven days, rounded, and picks the earliest peak and quietest day', () => {
    // 3 + 9 + 9 + 1 + 1 + 5 + 0 = 28 minutes: 4 a day.
    const week = [3, 9, 9, 1, 1, 5, 0];
    const series = buildSeries(TODAY, days(6, 7, (i) => week[i] ?? 0), 'en-US');
    const stats = weekStats(series.week, [10, 10, 10, 10, 10, 10, 11]);
    expect(stats).toMatchObject({ average: 4, previousAverage: 10, difference: -6, percentage: -60 });
    expect(stats.peak?.date).toBe('2026-03-04');
    expect(stats.quietest?.date).toBe('2026-03-09');

    const flat = buildSeries(TODAY, days(6, 7, () => 5), 'en-US');
    const even = weekStats(flat.week, flat.previousWeek);
    expect([even.peak?.date, even.quietest?.date]).toEqual(['2026-03-03', '2026-03-03']);
  });
});

describe('today', () => {
  it('keeps the top five by time, equal times in the backend order, bars against the first', () => {
    const rows = [
      topApp('c:\\a\\b.exe', 'B', 600),
      topApp('c:\\a\\big.exe', 'Big', 6000),
      topApp('c:\\a\\c.exe', 'C', 600),
      topApp('c:\\a\\d.exe', 'D', 600),
      topApp('c:\\a\\tiny.exe', 'Tiny', 60),
      topApp('c:\\a\\e.exe', 'E', 30),
    ];
    const top = topAppRows(rows, NO_APPS);
    expect(top.map((r) => [r.name, r.barWidth])).toEqual([
      ['Big', 100],
      ['B', 10],
      ['C', 10],
      ['D', 10],
      ['Tiny', 2],
    ]);
    expect(topAppRows([topApp('c:\\a\\z.exe', 'Z', 0)], NO_APPS)[0]?.barWidth).toBe(2);
  });

  it('shares the day among the buckets with time, in bucket order', () => {
    const apps = indexApps([makeApp(1, 'c:\\a\\game.exe', { category: 'games' })]);
    const rows = [
      topApp('c:\\a\\tool.exe', 'Tool', 100),
      topApp('c:\\a\\game.exe', 'Game', 100),
      topApp('c:\\a\\slack.exe', 'Slack', 100),
      topApp('c:\\a\\idle.exe', 'Idle', 0),
    ];
    const shares = categoryShares(rows, apps);
    expect(shares.map((s) => [s.bucket.id, s.seconds, s.share])).toEqual([
      ['work', 100, 33],
      ['entertainment', 100, 33],
      ['other', 100, 33],
    ]);
    expect(categoryBarLabel(shares)).toBe('Share of today by category: Work 33%, Entertainment 33%, Other 33%');
    expect(categoryShares([topApp('c:\\a\\idle.exe', 'Idle', 0)], apps)).toEqual([]);
  });
});

describe('the month chart', () => {
  it.each([
    [0, '0'],
    [1, '1 m'],
    [59, '59 m'],
    [60, '1 h'],
    [90, '1.5 h'],
    [100, '1.7 h'],
    [120, '2 h'],
    [615, '10.3 h'],
  ])('labels %s minutes on the axis as %j', (minutes, label) => {
    expect(formatAxisMinutes(minutes)).toBe(label);
  });

  const day = (date: string, minutes: number): MonthDay => ({ date, label: date, longLabel: `L${date}`, minutes });

  it('names the earliest highest and lowest days', () => {
    const month = [day('1', 30), day('2', 90), day('3', 5), day('4', 90), day('5', 5)];
    expect(monthChartLabel(month)).toBe(
      'Time on device per day for the last 30 days. Highest 1 h 30 m on L2. Lowest 5 m on L3.',
    );
    expect(monthFootnote(month)).toBe('Every day is on the same scale — L3 really was lighter than L2.');
  });

  it('falls back to placeholders without days', () => {
    expect(monthChartLabel([])).toBe('Time on device per day for the last 30 days. Highest 0 m on —. Lowest 0 m on —.');
    expect(monthFootnote([])).toBe(
      'Every day is on the same scale — the lightest day really was lighter than the heaviest one.',
    );
  });
});
