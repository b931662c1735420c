// Fills the response cache at start so Today, Schedule and Insights open with data.

import {
  getDailyForegroundSeconds,
  getFocusStreak,
  listApps,
  listBlockedWebsites,
  listSchedules,
  prefetch,
} from '../api';
import { localDateToday, ymd } from '../lib/format';

/** Days of history read at start, today included. */
export const BOOT_HISTORY_DAYS = 90;

// Counted on the calendar, not in milliseconds, so a daylight-saving change cannot shift it.
function daysBefore(today: string, days: number): string {
  const [y, m, d] = today.split('-').map(Number);
  return ymd(new Date(y ?? 1970, (m ?? 1) - 1, (d ?? 1) - days));
}

export function prefetchBootData(): void {
  const today = localDateToday();
  const start = daysBefore(today, BOOT_HISTORY_DAYS - 1);
  prefetch('list_apps', undefined, listApps);
  prefetch('list_schedules', undefined, listSchedules);
  prefetch('list_blocked_websites', undefined, listBlockedWebsites);
  prefetch('get_focus_streak', undefined, getFocusStreak);
  prefetch('get_daily_foreground_seconds', undefined, () => getDailyForegroundSeconds(start, today), {
    key: `get_daily_foreground_seconds:${start}:${today}`,
  });
}
