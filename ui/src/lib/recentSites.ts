// The window of recently visited sites, read by the Websites page's list and by the
// focus-profile dialog's site suggestions.

import { ymd } from './format';

/** Today and the six days before it. */
export const RECENT_DAYS = 7;

/** The dates of the recent-sites read: today and six days earlier, counted on the calendar. */
export function recentRange(now: Date): { today: string; start: string } {
  const start = new Date(now.getFullYear(), now.getMonth(), now.getDate() - (RECENT_DAYS - 1));
  return { today: ymd(now), start: ymd(start) };
}
