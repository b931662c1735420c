// The Insights page's figures, as pure functions of what the backend answered and of today's date.

import { categorize, type App, type AppTime, type DailySeconds } from '../../api';
import { exeBasename } from '../../lib/exePath';
import { formatMinutes } from '../../lib/format';
import { isBrowserExe } from '../../lib/services';
import { addDays, dayList, longDay, shortMonthDay, shortWeekday } from './days';

export const WEEK_DAYS = 7;
export const MONTH_DAYS = 30;
export const YEAR_DAYS = 365;
export const TOP_APPS_SHOWN = 5;
/** The start-up prefetch reads this many days of history, today included. */
export const PREFETCHED_DAYS = 90;

/** The cache key of the daily totals from `start` to `end`, shared with the start-up prefetch. */
export const dailyCacheKey = (start: string, end: string) => `get_daily_foreground_seconds:${start}:${end}`;

// ---- category buckets ----

export type InsightBucket = 'work' | 'social' | 'entertainment' | 'browsers' | 'other';

export interface BucketInfo {
  id: InsightBucket;
  label: string;
  color: string;
}

export const INSIGHT_BUCKETS: readonly BucketInfo[] = [
  { id: 'work', label: 'Work', color: 'var(--cat-work)' },
  { id: 'social', label: 'Social', color: 'var(--cat-social)' },
  { id: 'entertainment', label: 'Entertainment', color: 'var(--cat-entertain)' },
  { id: 'browsers', label: 'Browsers', color: 'var(--cat-productivity)' },
  { id: 'other', label: 'Other', color: 'var(--cat-other)' },
];

export const BUCKET_INFO = Object.fromEntries(INSIGHT_BUCKETS.map((b) => [b.id, b])) as Readonly<
  Record<InsightBucket, BucketInfo>
>;

const CATEGORY_BUCKET: Readonly<Record<string, InsightBucket>> = {
  work: 'work',
  social: 'social',
  entertainment: 'entertainment',
  games: 'entertainment',
  browsers: 'browsers',
  other: 'other',
};

export function bucketForCategory(category: string): InsightBucket {
  return Object.hasOwn(CATEGORY_BUCKET, category) ? (CATEGORY_BUCKET[category] as InsightBucket) : 'other';
}

/** The tracked apps by the lower-cased file name of their executable; a later duplicate wins. */
export function indexApps(apps: readonly App[]): ReadonlyMap<string, App> {
  const index = new Map<string, App>();
  for (const app of apps) index.set(exeBasename(app.bundle_id), app);
  return index;
}

/** The stored category first, then "a browser", then a guess from the name alone. */
export function bucketOf(
  row: Pick<AppTime, 'bundle_id' | 'display_name'>,
  apps: ReadonlyMap<string, App>,
): InsightBucket {
  const category = apps.get(exeBasename(row.bundle_id))?.category;
  if (category) return bucketForCategory(category);
  if (isBrowserExe(row.bundle_id)) return 'browsers';
  return bucketForCategory(categorize(row.display_name, '', '').category);
}

// ---- day series ----

export interface WeekDay {
  date: string;
  label: string;
  longLabel: string;
  minutes: number;
  isToday: boolean;
}

export interface MonthDay {
  date: string;
  label: string;
  longLabel: string;
  minutes: number;
}

export interface YearDay {
  date: string;
  minutes: number;
}

export interface Series {
  week: WeekDay[];
  month: MonthDay[];
  year: YearDay[];
  /** Days 7 to 13 before today, oldest first. */
  previousWeek: number[];
}

/** Whole minutes per date; rows of the same date add up before rounding. */
export function minutesByDate(rows: readonly DailySeconds[]): ReadonlyMap<string, number> {
  const seconds = new Map<string, number>();
  for (const row of rows) {
    const value = Number.isFinite(row.seconds) ? row.seconds : 0;
    seconds.set(row.date, (seconds.get(row.date) ?? 0) + value);
  }
  const minutes = new Map<string, number>();
  for (const [date, s] of seconds) minutes.set(date, Math.round(s / 60));
  return minutes;
}

export function buildSeries(today: string, rows: readonly DailySeconds[], locale?: string): Series {
  const byDate = minutesByDate(rows);
  const minutesOf = (date: string) => byDate.get(date) ?? 0;
  return {
    week: dayList(today, WEEK_DAYS).map((date) => ({
      date,
      label: shortWeekday(date, locale),
      longLabel: longDay(date, locale),
      minutes: minutesOf(date),
      isToday: date === today,
    })),
    month: dayList(today, MONTH_DAYS).map((date) => ({
      date,
      label: shortMonthDay(date, locale),
      longLabel: longDay(date, locale),
      minutes: minutesOf(date),
    })),
    year: dayList(today, YEAR_DAYS).map((date) => ({ date, minutes: minutesOf(date) })),
    previousWeek: dayList(addDays(today, -WEEK_DAYS), WEEK_DAYS).map(minutesOf),
  };
}

/** The entry with the most minutes (`pick` 1) or the fewest (-1); the earliest wins a tie. */
function extreme<T extends { minutes: number }>(days: readonly T[], pick: 1 | -1): T | undefined {
  let found: T | undefined;
  for (const day of days) if (!found || (day.minutes - found.minutes) * pick > 0) found = day;
  return found;
}

export const highestDay = <T extends { minutes: number }>(days: readonly T[]) => extreme(days, 1);
export const lowestDay = <T extends { minutes: number }>(days: readonly T[]) => extreme(days, -1);

// ---- the stat tile ----

export const clamp = (value: number, low: number, high: number) => Math.min(high, Math.max(low, value));

/** The change against last week in percent, within −999..999. */
export function changePercent(average: number, previousAverage: number): number {
  const difference = average - previousAverage;
  if (previousAverage > 0) return clamp(Math.round((difference / previousAverage) * 100), -999, 999);
  return difference > 0 ? 100 : 0;
}

export interface WeekStats {
  average: number;
  previousAverage: number;
  difference: number;
  percentage: number;
  peak: WeekDay | undefined;
  quietest: WeekDay | undefined;
}

const sum = (values: readonly number[]) => values.reduce((total, v) => total + v, 0);

export function weekStats(week: readonly WeekDay[], previousWeek: readonly number[]): WeekStats {
  const average = Math.round(sum(week.map((d) => d.minutes)) / WEEK_DAYS);
  const previousAverage = Math.round(sum(previousWeek.map(Math.round)) / WEEK_DAYS);
  return {
    average,
    previousAverage,
    difference: average - previousAverage,
    percentage: changePercent(average, previousAverage),
    peak: highestDay(week),
    quietest: lowestDay(week),
  };
}

export interface ChangeText {
  text: string;
  direction: 'up' | 'down' | null;
}

export function changeText(stats: Pick<WeekStats, 'difference' | 'percentage'>): ChangeText {
  if (stats.difference > 0) return { text: `${stats.percentage}% more than last week`, direction: 'up' };
  if (stats.difference < 0) return { text: `${Math.abs(stats.percentage)}% less than last week`, direction: 'down' };
  return { text: 'the same as last week', direction: null };
}

// ---- today's apps and categories ----

export interface TopAppRow {
  bundle_id: string;
  name: string;
  seconds: number;
  bucket: InsightBucket;
  /** Percent of the first row's time, at least 2. */
  barWidth: number;
}

export const totalSeconds = (rows: readonly { seconds: number }[]) => sum(rows.map((r) => r.seconds));

/** The first five by time; the sort is stable, so equal times keep the backend's order. */
export function topAppRows(rows: readonly AppTime[], apps: ReadonlyMap<string, App>): TopAppRow[] {
  const top = [...rows].sort((a, b) => b.seconds - a.seconds).slice(0, TOP_APPS_SHOWN);
  const first = top[0]?.seconds ?? 0;
  return top.map((row) => ({
    bundle_id: row.bundle_id,
    name: row.display_name,
    seconds: row.seconds,
    bucket: bucketOf(row, apps),
    barWidth: Math.max(2, first > 0 ? Math.round((row.seconds / first) * 100) : 0),
  }));
}

export interface BucketShare {
  bucket: BucketInfo;
  seconds: number;
  /** Rounded percent of the day; shares need not add up to 100. */
  share: number;
}

/** The buckets with time today, in bucket order. */
export function categoryShares(rows: readonly AppTime[], apps: ReadonlyMap<string, App>): BucketShare[] {
  const seconds = new Map<InsightBucket, number>();
  for (const row of rows) {
    const bucket = bucketOf(row, apps);
    seconds.set(bucket, (seconds.get(bucket) ?? 0) + row.seconds);
  }
  const total = sum([...seconds.values()]);
  return INSIGHT_BUCKETS.filter((b) => (seconds.get(b.id) ?? 0) > 0).map((bucket) => {
    const s = seconds.get(bucket.id) ?? 0;
    return { bucket, seconds: s, share: Math.round((s / total) * 100) };
  });
}

export const categoryBarLabel = (shares: readonly BucketShare[]) =>
  `Share of today by category: ${shares.map((s) => `${s.bucket.label} ${s.share}%`).join(', ')}`;

// ---- the month chart ----

/** The month chart's y-axis: "0", "45 m", "2 h", "1.5 h". */
export function formatAxisMinutes(minutes: number): string {
  if (minutes === 0) return '0';
  if (minutes < 60) return `${minutes} m`;
  const hours = minutes / 60;
  return Number.isInteger(hours) ? `${hours} h` : `${hours.toFixed(1)} h`;
}

export function monthChartLabel(month: readonly MonthDay[]): string {
  const high = highestDay(month);
  const low = lowestDay(month);
  return (
    'Time on device per day for the last 30 days. ' +
    `Highest ${formatMinutes(high?.minutes ?? 0)} on ${high?.longLabel ?? '—'}. ` +
    `Lowest ${formatMinutes(low?.minutes ?? 0)} on ${low?.longLabel ?? '—'}.`
  );
}

export function monthFootnote(month: readonly MonthDay[]): string {
  const high = highestDay(month)?.longLabel ?? 'the heaviest one';
  const low = lowestDay(month)?.longLabel ?? 'the lightest day';
  return `Every day is on the same scale — ${low} really was lighter than ${high}.`;
}
