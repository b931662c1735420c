// The Schedule page's lists and clock. Both lists start from the response cache (filled at
// start-up), so the page usually draws at once, and are read again when they change
// wherever that was done. Which schedules are live is the backend's answer, the one the
// monitor enforces: read with the lists (so after any change of them, a switch included)
// and at the moments it may change, a start, an end or midnight, when the clock is renewed
// too, so that "live" and "next" follow it; nothing runs in between. The page's own changes
// show what their writes answered at once; the news of them reads. The clock waits while
// the page is hidden or the window is not in front, and catches up once back.

import { useCallback, useEffect, useRef, useState } from 'react';

import {
  cachedFetch,
  getCachedValue,
  listApps,
  listLiveSchedules,
  listSchedules,
  updateCachedValue,
  updateScheduleEnabled,
  type App,
  type Schedule,
} from '../../api';
import { usePageActive, useRefresh } from '../../hooks/useRefresh';
import { useWindowAttended } from '../../hooks/windowAttention';
import { listOr } from '../../lib/lists';
import { SCHEDULES_KEY } from './actions';
import { nextLiveChange } from './rows';

const APPS_KEY = 'list_apps';
export const CACHE_TTL_MS = 30000;
// Past the minute a schedule starts or ends, so the backend surely counts it.
const PAST_MOMENT_MS = 500;

export interface ScheduleData {
  schedules: Schedule[];
  apps: App[];
  /** The schedule list has been read (or was in the cache). */
  loaded: boolean;
  now: Date;
  /** Ids of the schedules the backend finds live, as of its last answer. */
  liveIds: ReadonlySet<number>;
  /** Reads both lists through the cache; never rejects, a failed read keeps the last list. */
  load: () => Promise<void>;
  /** Shows the page's own change of the schedules at once, in the cached list too. */
  change: (update: (list: Schedule[]) => Schedule[]) => void;
  /** Shows the switch's new position at once and puts it back if the backend refuses. */
  setEnabled: (schedule: Schedule, enabled: boolean) => Promise<void>;
}

function withEnabled(schedules: Schedule[], id: number, enabled: boolean): Schedule[] {
  return schedules.map((s) => (s.id === id ? { ...s, enabled } : s));
}

export function useScheduleData(): ScheduleData {
  const [schedules, setSchedules] = useState<Schedule[]>(() =>
    listOr(getCachedValue<Schedule[] | null>(SCHEDULES_KEY)),
  );
  const [apps, setApps] = useState<App[]>(() => listOr(getCachedValue<App[] | null>(APPS_KEY)));
  const [loaded, setLoaded] = useState(() => getCachedValue(SCHEDULES_KEY) !== undefined);
  const [now, setNow] = useState(() => new Date());
  const [liveIds, setLiveIds] = useState<ReadonlySet<number>>(() => new Set());

  const alive = useRef(true);
  // Loads may overlap, and a change of the page's own outdates those begun before it: only
  // the newest applies, so an older answer cannot hide a schedule just created.
  const issued = useRef(0);
  const liveIssued = useRef(0);
  // The ids shown, sorted: the same answer keeps the set and renders nothing.
  const liveKey = useRef('');

  // A failed read keeps the last answer, as the lists do.
  const loadLive = useCallback(async () => {
    const n = ++liveIssued.current;
    try {
      const ids = await listLiveSchedules();
      if (!alive.current || n !== liveIssued.current) return;
      const list = listOr(ids);
      const key = [...list].sort((a, b) => a - b).join(' ');
      if (key === liveKey.current) return;
      liveKey.current = key;
      setLiveIds(new Set(list));
    } catch (error) {
      console.warn('[schedule] could not read the live schedules:', error);
    }
  }, []);

  const load = useCallback(async () => {
    const n = ++issued.current;
    const [scheduleList, appList] = await Promise.allSettled([
      cachedFetch(SCHEDULES_KEY, undefined, listSchedules, { ttlMs: CACHE_TTL_MS }),
      cachedFetch(APPS_KEY, undefined, listApps, { ttlMs: CACHE_TTL_MS }),
      loadLive(),
    ]);
    if (!alive.current || n !== issued.current) return;
    if (scheduleList.status === 'fulfilled') {
      setSchedules(listOr(scheduleList.value));
      setLoaded(true);
    }
    if (appList.status === 'fulfilled') setApps(listOr(appList.value));
  }, [loadLive]);

  const change = useCallback((update: (list: Schedule[]) => Schedule[]) => {
    issued.current += 1;
    setSchedules(update);
    updateCachedValue<Schedule[] | null>(SCHEDULES_KEY, (held) => (Array.isArray(held) ? update(held) : held));
  }, []);

  // A schedule switched on may be live right away: the news of the switch reads that too.
  const setEnabled = useCallback(
    async (schedule: Schedule, enabled: boolean) => {
      change((list) => withEnabled(list, schedule.id, enabled));
      try {
        await updateScheduleEnabled(schedule.id, enabled);
      } catch (error) {
        console.error('[schedule] failed to update enabled:', error);
        if (alive.current) change((list) => withEnabled(list, schedule.id, !enabled));
      }
    },
    [change],
  );

  useEffect(() => {
    alive.current = true;
    void load();
    return () => {
      alive.current = false;
    };
  }, [load]);

  // The load has just read the live schedules; the lists are read again only on news that
  // they changed.
  const [mountedAt] = useState(Date.now);
  useRefresh(load, { startAt: mountedAt, reads: [SCHEDULES_KEY, APPS_KEY, 'list_live_schedules'] });
  const askLive = useRefresh(loadLive, { startAt: mountedAt });

  const shown = usePageActive();
  const attended = useWindowAttended();
  useEffect(() => {
    if (!shown || !attended) return undefined;
    const renew = () => {
      setNow(new Date());
      askLive();
    };
    const wait = nextLiveChange(schedules, now).getTime() - Date.now();
    // Back after the moment: caught up at once.
    if (wait <= 0) {
      renew();
      return undefined;
    }
    const timer = setTimeout(renew, wait + PAST_MOMENT_MS);
    return () => clearTimeout(timer);
  }, [shown, attended, schedules, now, askLive]);

  return { schedules, apps, loaded, now, liveIds, load, change, setEnabled };
}
