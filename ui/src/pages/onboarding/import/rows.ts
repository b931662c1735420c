// The import step's figures, as pure functions of what the scan read and of today's date.

import type {
  AppIconResult,
  AppTime,
  BrowserDomainVisit,
  DailyTimeBreakdown,
  FaviconResult,
  SiteTime,
  UserAssistEntry,
} from '../../../api';
import { ymd } from '../../../lib/format';

/** Reads in one scan, each announced by its own status text. */
export const SCAN_STEPS = 7;
export const CALENDAR_DAYS = 180;
export const WEEK = 7;
export const APP_ROWS = 8;
export const SINKS_COLLAPSED = 8;
export const SINKS_EXPANDED = 30;

export interface ScanResults {
  sites: SiteTime[];
  apps: AppTime[];
  launchHistory: UserAssistEntry[];
  visits: BrowserDomainVisit[];
  /** By lower-cased domain. */
  favicons: ReadonlyMap<string, FaviconResult>;
  breakdown: DailyTimeBreakdown[];
  /** By lower-cased name. */
  appIcons: ReadonlyMap<string, AppIconResult>;
}

export const emptyResults = (): ScanResults => ({
  sites: [],
  apps: [],
  launchHistory: [],
  visits: [],
  favicons: new Map(),
  breakdown: [],
  appIcons: new Map(),
});

// ---- what the scan looks up ----

/** The visits' domains, each once, for the favicon lookup. */
export function visitDomains(visits: readonly BrowserDomainVisit[]): string[] {
  return [...new Set(visits.map((v) => v.domain).filter((d) => d !== ''))];
}

/** Launch-history names, then app display names, each once whatever its case. */
export function iconLookupNames(launchHistory: readonly UserAssistEntry[], apps: readonly AppTime[]): string[] {
  const seen = new Set<string>();
  const names: string[] = [];
  for (const name of [...launchHistory.map((e) => e.name), ...apps.map((a) => a.display_name)]) {
    const key = name.toLowerCase();
    if (name.trim() === '' || seen.has(key)) continue;
    seen.add(key);
    names.push(name);
  }
  return names;
}

// ---- days ----

export interface CalendarDay {
  date: string;
  siteSeconds: number;
  appSeconds: number;
  totalSeconds: number;
}

/** The last `count` local days, oldest first; a day the backend has no row for counts 0. */
export function calendarDays(
  breakdown: readonly DailyTimeBreakdown[],
  today: Date,
  count = CALENDAR_DAYS,
): CalendarDay[] {
  const byDate = new Map<string, { site: number; app: number }>();
  for (const row of breakdown) {
    const day = byDate.get(row.date) ?? { site: 0, app: 0 };
    day.site += row.site_seconds;
    day.app += row.app_seconds;
    byDate.set(row.date, day);
  }
  const [y, m, d] = [today.getFullYear(), today.getMonth(), today.getDate()];
  const days: CalendarDay[] = [];
  for (let i = count - 1; i >= 0; i--) {
    // Calendar arithmetic, not 24-hour steps: a daylight-saving day is 23 or 25 hours long.
    const date = ymd(new Date(y, m, d - i));
    const row = byDate.get(date);
    const siteSeconds = row?.site ?? 0;
    const appSeconds = row?.app ?? 0;
    days.push({ date, siteSeconds, appSeconds, totalSeconds: siteSeconds + appSeconds });
  }
  return days;
}

export interface WeekTotals {
  siteSeconds: number;
  appSeconds: number;
  totalSeconds: number;
  averageSeconds: number;
}

export function weekTotals(week: readonly CalendarDay[]): WeekTotals {
  const siteSeconds = week.reduce((sum, d) => sum + d.siteSeconds, 0);
  const appSeconds = week.reduce((sum, d) => sum + d.appSeconds, 0);
  const totalSeconds = siteSeconds + appSeconds;
  return { siteSeconds, appSeconds, totalSeconds, averageSeconds: Math.round(totalSeconds / WEEK) };
}

/** Change against last week in whole percent; null when last week had nothing to compare with. */
export function trend(current: number, previous: number): number | null {
  if (previous === 0) return null;
  return Math.round(((current - previous) / previous) * 100);
}

// ---- apps and time sinks ----

export interface AppRow {
  /** The display name ending in ".exe". */
  name: string;
  seconds: number;
  launches: number;
}

const withoutExe = (name: string) => name.replace(/\.exe$/i, '');

export function appRows(apps: readonly AppTime[], launchHistory: readonly UserAssistEntry[]): AppRow[] {
  const launches = new Map<string, number>();
  for (const entry of launchHistory) {
    const key = withoutExe(entry.name.toLowerCase());
    if (!launches.has(key)) launches.set(key, entry.run_count);
  }
  return apps
    .filter((a) => a.seconds > 0)
    .map((a) => ({
      name: /\.exe$/i.test(a.display_name) ? a.display_name : `${a.display_name}.exe`,
      seconds: a.seconds,
      launches: launches.get(withoutExe(a.display_name.toLowerCase())) ?? 0,
    }))
    .sort((a, b) => b.seconds - a.seconds)
    .slice(0, APP_ROWS);
}

export type SinkKind = 'site' | 'app';

export interface TimeSink {
  key: string;
  kind: SinkKind;
  label: string;
  seconds: number;
  meta: string;
}

export function timeSinks(sites: readonly SiteTime[], rows: readonly AppRow[]): TimeSink[] {
  const siteSinks = sites.map<TimeSink>((s) => ({
    key: `site:${s.domain}`,
    kind: 'site',
    label: s.domain,
    seconds: s.seconds,
    meta: 'Site',
  }));
  const appSinks = rows.map<TimeSink>((r) => {
    const label = withoutExe(r.name);
    return {
      key: `app:${label}`,
      kind: 'app',
      label,
      seconds: r.seconds,
      meta: r.launches > 0 ? `${r.launches} lifetime launches` : 'Recent app focus',
    };
  });
  return [...siteSinks, ...appSinks].filter((s) => s.seconds > 0).sort((a, b) => b.seconds - a.seconds);
}

/** The top sink's part of the week in whole percent; null when the week is empty. */
export function shareOfWeek(sink: TimeSink | undefined, weekSeconds: number): number | null {
  if (!sink || weekSeconds <= 0) return null;
  return Math.round((sink.seconds / weekSeconds) * 100);
}

/** The image found for a sink, or null; an empty data URL means none was found. */
export function sinkImage(
  sink: TimeSink,
  favicons: ReadonlyMap<string, FaviconResult>,
  appIcons: ReadonlyMap<string, AppIconResult>,
): string | null {
  const label = sink.label.toLowerCase();
  if (sink.kind === 'site') return favicons.get(label)?.data_url || null;
  return appIcons.get(`${label}.exe`)?.data_url || appIcons.get(label)?.data_url || null;
}

// ---- everything the step shows ----

export interface ImportSummary {
  days: CalendarDay[];
  last7: CalendarDay[];
  prev7: CalendarDay[];
  week: WeekTotals;
  siteTrend: number | null;
  appTrend: number | null;
  sinks: TimeSink[];
  share: number | null;
  hasData: boolean;
}

export function summarize(results: ScanResults, today: Date): ImportSummary {
  const days = calendarDays(results.breakdown, today);
  const last7 = days.slice(-WEEK);
  const prev7 = days.slice(-2 * WEEK, -WEEK);
  const week = weekTotals(last7);
  const before = weekTotals(prev7);
  const sinks = timeSinks(results.sites, appRows(results.apps, results.launchHistory));
  return {
    days,
    last7,
    prev7,
    week,
    siteTrend: trend(week.siteSeconds, before.siteSeconds),
    appTrend: trend(week.appSeconds, before.appSeconds),
    sinks,
    share: shareOfWeek(sinks[0], week.totalSeconds),
    hasData: results.visits.length > 0 || results.sites.length > 0 || results.apps.length > 0,
  };
}

// ---- texts and tiles ----

/** "4.5s", "59s", "12m", "1h", "1h 1m"; anything not above 0 is "0s". */
export function formatShortDuration(ms: number): string {
  if (!Number.isFinite(ms) || ms <= 0) return '0s';
  const exact = ms / 1000;
  const s = Math.round(exact);
  if (s < 10) return `${exact.toFixed(1)}s`;
  if (s < 60) return `${s}s`;
  const m = Math.floor(s / 60);
  if (m < 60) return `${m}m`;
  const h = Math.floor(m / 60);
  const r = m % 60;
  return r === 0 ? `${h}h` : `${h}h ${r}m`;
}

/** As `formatShortDuration`, with an empty day as a bare "0". */
export function formatCellDuration(ms: number): string {
  return ms > 0 ? formatShortDuration(ms) : '0';
}

export interface LetterTile {
  letter: string;
  color: string;
}

/** A letter and a colour that stay the same for a label: "mail.google.com" gets a "G". */
export function hashTile(label: string): LetterTile {
  const parts = label.split('.');
  const part = parts.length > 1 ? (parts[parts.length - 2] ?? '') : label;
  const first = Array.from(part)[0];
  let h = 0;
  for (let i = 0; i < label.length; i++) h = (h * 31 + label.charCodeAt(i)) >>> 0;
  return { letter: first ? first.toUpperCase() : '?', color: `hsl(${h % 360}, 38%, 38%)` };
}
