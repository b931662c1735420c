// The Profile page's texts and figures, as pure functions of the store and the backend's answers.

import type { DailyTimeBreakdown, VisitStreak } from '../../api';

export const FALLBACK_NAME = 'Quorvel user';
export const FALLBACK_LETTER = 'A';
/** A missing figure, before its read or after a failed one. */
export const DASH = '—';
export const NAME_MAX_LENGTH = 40;
export const HISTORY_DAYS = 365;
export const SITES_LIMIT = 500;

export function displayName(name: string): string {
  return name.trim() || FALLBACK_NAME;
}

export function avatarLetter(name: string): string {
  // By code point, so a name starting with an emoji keeps it whole.
  const first = [...name.trim()][0];
  return first === undefined ? FALLBACK_LETTER : first.toUpperCase();
}

/** The field counts as changed only when it differs from the stored name after trimming. */
export function isNameChanged(input: string, stored: string): boolean {
  return input.trim() !== stored.trim();
}

export interface Streak {
  currentDays: number;
  longestDays: number;
  lastVisitDate: string | null;
}

const countOf = (value: unknown): number => (typeof value === 'number' && Number.isFinite(value) ? value : 0);

export function streakOf(visit: Partial<VisitStreak> | null | undefined): Streak {
  const date = visit?.last_visit_date;
  return {
    currentDays: countOf(visit?.days),
    longestDays: countOf(visit?.longest_days),
    lastVisitDate: typeof date === 'string' && date !== '' ? date : null,
  };
}

/** The words after the big number: "…" while the first read runs, nothing after it failed. */
export function streakUnit(streak: Streak | null, failed: boolean): string {
  if (!streak) return failed ? '' : '…';
  return streak.currentDays === 1 ? 'day in a row' : 'days in a row';
}

export function streakLine(streak: Streak | null, failed: boolean): string {
  if (!streak) return failed ? "We couldn't read your streak. Restart Quorvel and try again." : 'Loading your streak…';
  if (streak.currentDays === 1) return 'One day in a row. Open Quorvel tomorrow to keep it going.';
  if (streak.currentDays > 1) return 'Keep the chain going. Every day you open Quorvel counts.';
  return 'Open Quorvel today to start your streak. A day counts the moment you open the app — no timer needed.';
}

export function longestText(streak: Streak | null): string {
  if (!streak) return `Longest ${DASH} days`;
  const n = streak.longestDays;
  return `Longest ${n} ${n === 1 ? 'day' : 'days'}`;
}

/**
 * A stored "YYYY-MM-DD" as a local long date. A text that is not a real calendar date
 * is shown as stored, so a damaged value stays visible instead of turning into another day.
 */
export function formatVisitDate(date: string, locale?: string): string {
  const parts = date.split('-');
  if (parts.length !== 3) return date;
  const [year, month, day] = parts.map(Number) as [number, number, number];
  if (![year, month, day].every((n) => Number.isInteger(n) && n > 0)) return date;
  const local = new Date(2000, 0, 1);
  // setFullYear keeps years below 100 as they are.
  local.setFullYear(year, month - 1, day);
  if (local.getMonth() !== month - 1 || local.getDate() !== day) return date;
  return local.toLocaleDateString(locale, { year: 'numeric', month: 'long', day: 'numeric' });
}

export function lastOpenedText(streak: Streak | null, locale?: string): string {
  const date = streak?.lastVisitDate;
  return `Last opened ${date ? formatVisitDate(date, locale) : DASH}`;
}

export interface Recorded {
  appsTracked: number;
  sitesSeen: number;
  sessions: number;
  daysOfHistory: number;
}

/** Where the sites count starts: the earliest day with any recorded time, or today. */
export function historyStart(breakdown: readonly DailyTimeBreakdown[], today: string): string {
  const dates = breakdown
    .map((row) => row?.date)
    .filter((date): date is string => typeof date === 'string' && date !== '')
    .sort();
  return dates[0] ?? today;
}

/**
 * Sites count by domain, whatever its letter case, as the Websites page lists them: one
 * site stored as "Reddit.com" and "reddit.com" is one site seen on both pages.
 */
function distinctDomains(sites: readonly unknown[]): number {
  const domains = new Set<string>();
  for (const site of sites) {
    const domain = (site as { domain?: unknown } | null)?.domain;
    domains.add(typeof domain === 'string' ? domain.toLowerCase() : `#${domains.size}`);
  }
  return domains.size;
}

export function recordedCounts(
  apps: readonly unknown[],
  sites: readonly unknown[],
  sessions: readonly unknown[],
  breakdown: readonly unknown[],
): Recorded {
  return {
    appsTracked: apps.length,
    sitesSeen: distinctDomains(sites),
    sessions: sessions.length,
    daysOfHistory: breakdown.length,
  };
}

export const countText = (value: number | undefined): string => (value === undefined ? DASH : String(value));

export const sessionButtonText = (minutes: number): string => `Start a ${minutes}-minute session`;

