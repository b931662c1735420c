// Which reads each kind of stored data makes stale: the one place that knows. When the
// backend says what changed, the cache drops these reads' answers and the pages that show
// them read again. A read is named by its command, the first part of its cache keys.

import { invalidateReads } from './cache';
import type { ChangeKind } from './types';

export const STALE_READS: { readonly [K in ChangeKind]: readonly string[] } = {
  apps: ['list_apps', 'get_top_apps_today', 'read_apps_by_time_last_n_days', 'usage_for_date'],
  // Limits, extensions, block days and modes are columns of the apps.
  limits: ['list_apps'],
  usage: [
    'get_top_apps_today',
    'total_foreground_seconds_for_date',
    'get_daily_foreground_seconds',
    'usage_for_date',
    'read_apps_by_time_last_n_days',
    'read_daily_time_breakdown_last_n_days',
  ],
  schedules: ['list_schedules', 'list_live_schedules'],
  blocklist: ['list_blocked_websites', 'get_website_suggestion'],
  // Dismissed suggestions are kept with the settings, and so are the choices of reading the
  // address bar and starting at log-on, which are stored there as they change, and the
  // focus session the backend holds.
  settings: [
    'get_setting',
    'get_address_bar_reading',
    'get_autostart_enabled',
    'get_website_suggestion',
    'get_focus_block',
    'list_locks',
  ],
  focus: ['list_focus_sessions', 'list_focus_profiles', 'get_focus_streak'],
  // The suggestion weighs today's site time too, but it reads the browsers' histories:
  // site time alone is not worth that; its own period catches up.
  site_time: [
    'get_today_sites_by_time',
    'get_recent_sites_by_time',
    'read_sites_by_time_last_n_days',
    'total_site_seconds_today',
    'read_daily_time_breakdown_last_n_days',
  ],
  context_rules: ['list_context_rules'],
  insights: [],
  visits: ['get_visit_streak'],
};

const EVERY_READ: readonly string[] = [...new Set(Object.values(STALE_READS).flat())];

const known = (kind: string): kind is ChangeKind => Object.hasOwn(STALE_READS, kind);

/** The reads `kinds` make stale. A kind this page does not know yet makes every read stale. */
export function staleReads(kinds: readonly string[]): Set<string> {
  const stale = new Set<string>();
  for (const kind of kinds) {
    for (const read of known(kind) ? STALE_READS[kind] : EVERY_READ) stale.add(read);
  }
  return stale;
}

/** Drops the cached answers of the reads `kinds` make stale; answers those reads. */
export function dropStaleReads(kinds: readonly string[]): Set<string> {
  const stale = staleReads(kinds);
  invalidateReads(stale);
  return stale;
}

/**
 * `list` with `record` in place of the one with its id, or added at the end: what a write
 * answered, shown before the news of it reads the list again.
 */
export function withRecord<T extends { id: number }>(list: readonly T[] | null | undefined, record: T): T[] {
  const rows = Array.isArray(list) ? list : [];
  return rows.some((row) => row.id === record.id)
    ? rows.map((row) => (row.id === record.id ? record : row))
    : [...rows, record];
}
