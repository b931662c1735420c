// How a daily limit reads in the interface: its length and the days it holds on. The limit
// dialog and the pages' rows share them.

import { EVERY_DAY } from './appLimits';

/** The week from Monday, as the days-of-week mask counts its bits. */
export const WEEK_DAYS = [
  { chip: 'mon', short: 'Mon', full: 'Monday' },
  { chip: 'tue', short: 'Tue', full: 'Tuesday' },
  { chip: 'wed', short: 'Wed', full: 'Wednesday' },
  { chip: 'thu', short: 'Thu', full: 'Thursday' },
  { chip: 'fri', short: 'Fri', full: 'Friday' },
  { chip: 'sat', short: 'Sat', full: 'Saturday' },
  { chip: 'sun', short: 'Sun', full: 'Sunday' },
] as const;

/** "45m", "1h", "1h 30m": whole minutes, never below zero. */
export function formatLimitMinutes(minutes: number): string {
  const total = Number.isFinite(minutes) ? Math.max(0, Math.round(minutes)) : 0;
  if (total < 60) return `${total}m`;
  const h = Math.floor(total / 60);
  const m = total % 60;
  return m === 0 ? `${h}h` : `${h}h ${m}m`;
}

/** "every day", "Mondays", "Saturday and Sunday"; bit 0 is Monday, bits above Sunday are ignored. */
export function formatDaysOfWeek(mask: number): string {
  if (mask === EVERY_DAY) return 'every day';
  const names = WEEK_DAYS.filter((_, bit) => (mask & (1 << bit)) !== 0).map((d) => d.full);
  const last = names.pop();
  if (last === undefined) return 'no days';
  if (names.length === 0) return `${last}s`;
  return `${names.join(', ')} and ${last}`;
}

