// The Today page's figures and rows, as pure functions of what the backend answered.

import {
  CATEGORY_LABEL,
  categorize,
  letterTileDataUrl,
  type App,
  type AppTime,
  type Category,
  type DailySeconds,
  type SiteTime,
} from '../../api';
import { limitDays } from '../../lib/appLimits';
import { exeBasename } from '../../lib/exePath';
import { formatSeconds, localDateToday, ymd } from '../../lib/format';
import { appExtraMinutes, decideLimit, type LimitStatus as Standing } from '../../lib/limitState';
import { isBrowserExe, lookupService, type WebsiteCategory } from '../../lib/services';
import { formatDaysOfWeek } from '../../lib/limitText';

/** A four-hour day, the yardstick of the hero's share. */
export const FOUR_HOUR_DAY_SECONDS = 14400;
export const COLLAPSED_ROWS = 5;
export const EXPANDED_ROWS = 50;
export const TREND_DAYS = 7;

export interface AppRow {
  kind: 'app';
  name: string;
  seconds: number;
  bundle_id: string;
  is_tracked: boolean;
}

export interface SiteRow {
  kind: 'site';
  name: string;
  seconds: number;
  domain: string;
  last_seen_at: string;
  blocked: boolean;
}

export type TodayRow = AppRow | SiteRow;

/** Browsers are left out: their time is shown through the sites visited in them. */
export function buildTodayRows(
  topApps: readonly AppTime[],
  sites: readonly SiteTime[],
  blocked: ReadonlySet<string>,
): TodayRow[] {
  const rows: TodayRow[] = [];
  for (const a of topApps) {
    if (isBrowserExe(a.bundle_id)) continue;
    rows.push({
      kind: 'app',
      name: a.display_name,
      seconds: a.seconds,
      bundle_id: a.bundle_id,
      is_tracked: a.is_tracked,
    });
  }
  for (const s of sites) {
    rows.push({
      kind: 'site',
      name: lookupService(s.domain)?.name ?? s.domain,
      seconds: s.seconds,
      domain: s.domain,
      last_seen_at: s.last_seen_at,
      blocked: blocked.has(s.domain),
    });
  }
  // The sort is stable, so apps stay ahead of sites with the same time.
  return rows.sort((a, b) => b.seconds - a.seconds);
}

/** Rounded percentage; 0 of nothing is 0. */
export function shareOf(seconds: number, total: number): number {
  return total > 0 ? Math.round((seconds / total) * 100) : 0;
}

export function heroShare(seconds: number): number {
  return Math.round(Math.min(100, (seconds / FOUR_HOUR_DAY_SECONDS) * 100));
}

/** The tracked app of a program: the last one in `apps` with the same file name. */
export function trackedAppFor(bundleId: string, apps: readonly App[]): App | null {
  const key = exeBasename(bundleId);
  let found: App | null = null;
  for (const app of apps) if (exeBasename(app.bundle_id) === key) found = app;
  return found;
}

function categoryLabel(category: string | null | undefined): string {
  return category && Object.hasOwn(CATEGORY_LABEL, category) ? CATEGORY_LABEL[category as Category] : 'Other';
}

export function appCategoryLabel(name: string, tracked: App | null): string {
  const stored = tracked?.category;
  return categoryLabel(stored ? stored : categorize(name, '', '').category);
}

const SITE_CATEGORY: Readonly<Record<WebsiteCategory, Category>> = {
  social: 'social',
  video: 'entertainment',
  music: 'entertainment',
  work: 'work',
  dev: 'work',
  shopping: 'other',
  search: 'other',
  news: 'other',
};

export function siteCategoryLabel(domain: string): string {
  const service = lookupService(domain);
  return CATEGORY_LABEL[service ? SITE_CATEGORY[service.category] : 'other'];
}

/** The second line of a row in the top list. */
export function rowSubtitle(row: TodayRow, apps: readonly App[]): string {
  if (row.kind === 'app') return appCategoryLabel(row.name, trackedAppFor(row.bundle_id, apps));
  return lookupService(row.domain) ? siteCategoryLabel(row.domain) : row.domain;
}

export interface AppRule {
  tracked: App | null;
  text: string;
  title: string;
  ariaLabel: string;
  limited: boolean;
  over: boolean;
}

/**
 * The rule column of an app row. "Over" follows the monitor's own rule, today's extension
 * included, so it agrees with "Limits today" and with what is enforced.
 */
export function appRule(row: AppRow, apps: readonly App[], today: string = localDateToday()): AppRule {
  const tracked = trackedAppFor(row.bundle_id, apps);
  const limit = tracked?.daily_limit_minutes ?? 0;
  const { name } = row;
  if (!tracked || !(limit > 0)) {
    return {
      tracked,
      text: 'Set limit',
      title: `No time limit on ${name}. Click to set one.`,
      ariaLabel: `Set a limit on ${name}`,
      limited: false,
      over: false,
    };
  }
  const current = `${formatSeconds(limit * 60)} ${formatDaysOfWeek(limitDays(tracked.block_days_of_week))}`;
  const over =
    decideLimit({ seconds: row.seconds, limitMinutes: limit, extraMinutes: appExtraMinutes(tracked, today) }).status ===
    'over';
  return {
    tracked,
    text: over ? 'Over limit' : current,
    title: `${current} on ${name}. Click to change.`,
    ariaLabel: over
      ? `${name} is over its limit — change the limit`
      : `Edit the limit on ${name}, currently ${current}`,
    limited: true,
    over,
  };
}

/** The letter tile of a site without a favicon: "mail.google.com" shows a G. */
export function domainLetterTile(domain: string): string {
  const parts = domain.toLowerCase().split('.');
  const part = (parts.length > 2 ? parts[parts.length - 2] : parts[0]) ?? '';
  return letterTileDataUrl(part === '' ? '?' : part);
}

export interface LimitRow {
  key: string;
  kind: 'app' | 'site';
  name: string;
  lookupKey: string;
  exePath?: string;
  todaySeconds: number;
  limitMinutes: number | null;
  /** Today's extension as the monitor counts it. */
  extraMinutes: number;
  effectiveLimitMinutes: number;
  appId?: number;
  categoryLabel: string;
  daysLabel: string;
}

function hasLimit(app: App): boolean {
  return (app.daily_limit_minutes ?? 0) > 0;
}

/**
 * The "Limits today" rows: apps with a daily limit, whether it prompts (soft) or closes
 * (hard), and hard-blocked apps, most used first; then the blocked sites by name. `today` is
 * the local date, to tell whether an extension counts.
 */
export function buildLimitRows(
  apps: readonly App[],
  blocked: ReadonlySet<string>,
  rows: readonly TodayRow[],
  today: string,
): LimitRow[] {
  const seconds = new Map<string, number>();
  for (const row of rows) {
    const key = row.kind === 'app' ? `app:${exeBasename(row.bundle_id)}` : `site:${row.domain.toLowerCase()}`;
    if (!seconds.has(key)) seconds.set(key, row.seconds);
  }

  const appRows: LimitRow[] = [];
  for (const app of apps) {
    if (!hasLimit(app) && app.block_mode !== 'hard') continue;
    const lookupKey = exeBasename(app.bundle_id);
    const extra = appExtraMinutes(app, today);
    appRows.push({
      key: `app:${app.id}`,
      kind: 'app',
      name: app.display_name,
      lookupKey,
      exePath: app.bundle_id,
      todaySeconds: seconds.get(`app:${lookupKey}`) ?? 0,
      limitMinutes: app.daily_limit_minutes,
      extraMinutes: extra,
      effectiveLimitMinutes: (app.daily_limit_minutes ?? 0) + extra,
      appId: app.id,
      categoryLabel: categoryLabel(app.category),
      daysLabel: formatDaysOfWeek(limitDays(app.block_days_of_week)),
    });
  }
  appRows.sort((a, b) => b.todaySeconds - a.todaySeconds);

  const siteRows: LimitRow[] = [...blocked]
    .sort((a, b) => a.localeCompare(b))
    .map((domain) => ({
      key: `site:${domain}`,
      kind: 'site',
      name: domain,
      lookupKey: domain.toLowerCase(),
      todaySeconds: seconds.get(`site:${domain.toLowerCase()}`) ?? 0,
      limitMinutes: null,
      extraMinutes: 0,
      effectiveLimitMinutes: 0,
      categoryLabel: siteCategoryLabel(domain),
      daysLabel: 'every day',
    }));

  return [...appRows, ...siteRows];
}

export type LimitStatus = 'over' | 'near' | 'track' | 'blocked';

export interface LimitState {
  limitSeconds: number;
  limited: boolean;
  status: LimitStatus;
  /** 0 to 1. */
  fill: number;
}

const CARD_STATUS: Readonly<Record<Standing, LimitStatus>> = {
  none: 'blocked',
  track: 'track',
  near: 'near',
  over: 'over',
};

/** A row's standing, decided like the top list's and the monitor's; a site or an unlimited app is blocked. */
export function limitState(row: LimitRow): LimitState {
  const limitSeconds = row.effectiveLimitMinutes * 60;
  if (row.kind === 'site') return { limitSeconds, limited: false, status: 'blocked', fill: 1 };
  const decision = decideLimit({
    seconds: row.todaySeconds,
    limitMinutes: row.limitMinutes,
    extraMinutes: row.extraMinutes,
  });
  const limited = decision.status !== 'none';
  return {
    limitSeconds: limited ? decision.limitSeconds : limitSeconds,
    limited,
    status: CARD_STATUS[decision.status],
    fill: limited ? decision.fill : 1,
  };
}

function counted(n: number, noun: string): string {
  return `${n} ${noun}${n === 1 ? '' : 's'}`;
}

export function limitsSummary(rows: readonly LimitRow[]): string {
  const apps = rows.filter((r) => r.kind === 'app').length;
  return `${counted(apps, 'app')} and ${counted(rows.length - apps, 'site')} have a rule`;
}

export function greeting(hour: number): 'morning' | 'afternoon' | 'evening' {
  if (hour >= 5 && hour < 12) return 'morning';
  if (hour >= 12 && hour < 17) return 'afternoon';
  return 'evening';
}

export function pageTitle(name: string, now: Date): string {
  return name !== '' ? `Good ${greeting(now.getHours())}, ${name}.` : 'Today.';
}

/** "Sunday, Dec 13" in the page's locale; the UTC date when the locale cannot format it. */
export function dateLine(now: Date, locale?: string): string {
  try {
    const weekday = now.toLocaleDateString(locale, { weekday: 'long' });
    const monthDay = now.toLocaleDateString(locale, { month: 'short', day: 'numeric' });
    return `${weekday}, ${monthDay}`;
  } catch {
    return now.toISOString().slice(0, 10);
  }
}

/** The length in the success toast after setting a limit: "1 hour", "1.5 hours", "45 min". */
export function limitLengthText(minutes: number): string {
  if (minutes < 60) return `${minutes} min`;
  const hours = Math.round((minutes / 60) * 10) / 10;
  return `${hours} ${hours === 1 ? 'hour' : 'hours'}`;
}

/** The seven local dates of the trend, oldest first, counted on the calendar. */
export function trendDates(now: Date): string[] {
  return Array.from({ length: TREND_DAYS }, (_, i) =>
    ymd(new Date(now.getFullYear(), now.getMonth(), now.getDate() - (TREND_DAYS - 1 - i))),
  );
}

export function trendSeries(dates: readonly string[], daily: readonly DailySeconds[]): number[] {
  const byDate = new Map(daily.map((d) => [d.date, d.seconds]));
  return dates.map((date) => byDate.get(date) ?? 0);
}
