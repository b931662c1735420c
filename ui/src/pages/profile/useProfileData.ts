// The Profile page's reads: the visit streak at mount and on usage ticks while shown, the recorded
// counts when shown and as usage moves, and the default focus length as the Settings page
// changes it.

import { useCallback, useEffect, useRef, useState } from 'react';

import {
  getRecentSitesByTime,
  getVisitStreak,
  listApps,
  listFocusSessions,
  readDailyTimeBreakdownLastNDays,
  type DailyTimeBreakdown,
} from '../../api';
import { unlessSame } from '../../hooks/sameValue';
import { useRefresh } from '../../hooks/useRefresh';
import { localDateToday } from '../../lib/format';
import { listOr } from '../../lib/lists';
import { FOCUS_DURATION_CHANGED_EVENT, getDefaultFocusMinutes } from '../../stores/focusPresets';
import {
  HISTORY_DAYS,
  SITES_LIMIT,
  historyStart,
  recordedCounts,
  streakOf,
  type Recorded,
  type Streak,
} from './rows';

export interface StreakState {
  streak: Streak | null;
  /** The latest read failed; an earlier streak stays shown. */
  failed: boolean;
}

export function useVisitStreak(tickArrivedAt: number): StreakState {
  const [state, setState] = useState<StreakState>({ streak: null, failed: false });
  // Reads are numbered so a slow answer never overwrites a newer one.
  const latest = useRef(0);
  const alive = useRef(false);

  const loadStreak = useCallback(() => {
    const call = ++latest.current;
    return getVisitStreak().then(
      (visit) => {
        if (alive.current && call === latest.current) setState(unlessSame<StreakState>({ streak: streakOf(visit), failed: false }));
      },
      (error: unknown) => {
        console.error('[profile] could not read the visit streak', error);
        if (alive.current && call === latest.current) setState((prev) => (prev.failed ? prev : { streak: prev.streak, failed: true }));
      },
    );
  }, []);

  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);
  useRefresh(loadStreak, { tick: tickArrivedAt, reads: ['get_visit_streak'] });

  return state;
}

/** The four counts, or null while they are read or when the apps could not be read. */
export async function readRecorded(today: string): Promise<Recorded | null> {
  const [apps, breakdown] = await Promise.allSettled([
    listApps(),
    readDailyTimeBreakdownLastNDays(HISTORY_DAYS),
  ]);
  // Without the apps there is nothing to show, so the other reads are not worth making.
  if (apps.status === 'rejected') return null;
  const days = listOr<DailyTimeBreakdown>(breakdown.status === 'fulfilled' ? breakdown.value : null);
  const [sites, sessions] = await Promise.all([
    getRecentSitesByTime(today, historyStart(days, today), SITES_LIMIT).catch(() => null),
    listFocusSessions().catch(() => null),
  ]);
  return recordedCounts(listOr(apps.value), listOr(sites), listOr(sessions), days);
}

// While shown, usage news waits this long, so a burst of ticks costs one read.
const RECORDED_EVERY_MS = 60000;

/**
 * The four counts. The page stays mounted for the window's life, so they are read when it
 * is first shown and again when it is shown after usage moved (or a new day began), and
 * while it is shown a minute after usage moves, or at a new day: never older than what the
 * Websites page shows.
 */
export function useRecorded(tickArrivedAt: number): Recorded | null {
  const [recorded, setRecorded] = useState<Recorded | null>(null);
  // Reads are numbered so a slow answer never overwrites a newer one.
  const latest = useRef(0);
  const alive = useRef(false);

  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);

  const load = useCallback(() => {
    const call = ++latest.current;
    return readRecorded(localDateToday()).then((counts) => {
      if (alive.current && call === latest.current && counts) setRecorded(unlessSame<Recorded | null>(counts));
    });
  }, []);
  useRefresh(load, {
    everyMs: RECORDED_EVERY_MS,
    tick: tickArrivedAt,
    quiet: true,
    reads: ['list_apps', 'read_daily_time_breakdown_last_n_days', 'get_recent_sites_by_time', 'list_focus_sessions'],
  });

  return recorded;
}

/** The default focus length, following the announcement the Settings page makes on a change. */
export function useSessionMinutes(): number {
  const [minutes, setMinutes] = useState(getDefaultFocusMinutes);

  useEffect(() => {
    const onChanged = (event: Event) => {
      const next = (event as CustomEvent<{ minutes?: unknown } | null>).detail?.minutes;
      if (typeof next === 'number' && Number.isFinite(next) && next !== 0) setMinutes(next);
    };
    window.addEventListener(FOCUS_DURATION_CHANGED_EVENT, onChanged);
    return () => window.removeEventListener(FOCUS_DURATION_CHANGED_EVENT, onChanged);
  }, []);

  return minutes;
}
