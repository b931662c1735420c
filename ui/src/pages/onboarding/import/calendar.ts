// Months of "YYYY-MM-DD" days for the week chart and the month calendar, in local calendar terms.

import type { CalendarDay } from './rows';

export interface MonthRef {
  year: number;
  /** 0 for January … 11 for December. */
  month: number;
}

function parts(date: string): [number, number, number] {
  const [y, m, d] = date.split('-').map(Number);
  return [y ?? 1970, m ?? 1, d ?? 1];
}

/** The local date `date` names, at midnight. */
export function localDate(date: string): Date {
  const [y, m, d] = parts(date);
  return new Date(y, m - 1, d);
}

export function monthOfDate(date: string): MonthRef {
  const [y, m] = parts(date);
  return { year: y, month: m - 1 };
}

const monthIndex = (ref: MonthRef) => ref.year * 12 + ref.month;

export function shiftMonth(ref: MonthRef, by: number): MonthRef {
  const i = monthIndex(ref) + by;
  return { year: Math.floor(i / 12), month: ((i % 12) + 12) % 12 };
}

/** While the month before `shown` is not earlier than the month of the first day there is data for. */
export function canShowPrevious(shown: MonthRef, firstDate: string): boolean {
  return monthIndex(shown) - 1 >= monthIndex(monthOfDate(firstDate));
}

/** While `shown` is before the current month. */
export function canShowNext(shown: MonthRef, today: string): boolean {
  return monthIndex(shown) < monthIndex(monthOfDate(today));
}

export interface MonthCell {
  date: string;
  day: number;
  totalSeconds: number;
  future: boolean;
  today: boolean;
  /** 0 for nothing, towards 1 for the month's busiest day. */
  intensity: number;
}

const pad = (n: number) => String(n).padStart(2, '0');

/**
 * The month's cells in weeks starting on Sunday: null for the blanks before the first day
 * and after the last, so the length is a multiple of seven.
 */
export function monthCells(shown: MonthRef, days: readonly CalendarDay[], today: string): (MonthCell | null)[] {
  const totals = new Map(days.map((d) => [d.date, d.totalSeconds]));
  const lead = new Date(shown.year, shown.month, 1).getDay();
  const length = new Date(shown.year, shown.month + 1, 0).getDate();

  const dated = Array.from({ length }, (_, i) => {
    const date = `${String(shown.year).padStart(4, '0')}-${pad(shown.month + 1)}-${pad(i + 1)}`;
    const future = date > today;
    return { date, day: i + 1, future, today: date === today, totalSeconds: future ? 0 : (totals.get(date) ?? 0) };
  });
  const scale = Math.max(1, ...dated.map((d) => d.totalSeconds));
  const cells: (MonthCell | null)[] = Array.from({ length: lead }, () => null);
  for (const d of dated) cells.push({ ...d, intensity: 1 - Math.exp(-d.totalSeconds / scale) });
  while (cells.length % 7 !== 0) cells.push(null);
  return cells;
}

const WEEKDAY_SHORT = ['Su', 'M', 'T', 'W', 'T', 'F', 'Sa'] as const;

/** "Su", "M", … "Sa" for the day's own local weekday. */
export function weekdayShort(date: string): string {
  return WEEKDAY_SHORT[localDate(date).getDay()] ?? '';
}

export function dayOfMonth(date: string): number {
  return parts(date)[2];
}

/** "March 2026", in the page's locale. */
export function monthTitle(shown: MonthRef, locale?: string): string {
  return new Date(shown.year, shown.month, 1).toLocaleDateString(locale, { month: 'long', year: 'numeric' });
}
