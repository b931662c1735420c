// The Today page's reads. The day's figures (total, apps, sites) are one refresh and the
// week's trend another; both read at mount, then only when there is news: a usage tick (the
// monitor credited time), a new day, or the page or window coming back after a period.
// Each keeps its last value when a read fails or reads back the same.

import { useCallback, useEffect, useRef, useState } from 'react';

import {
  cachedFetch,
  getCachedValue,
  getDailyForegroundSeconds,
  getFocusStreak,
  getTodaySitesByTime,
  getTopAppsToday,
  getWebsiteSuggestion,
  invalidateCache,
  listApps,
  listBlockedWebsites,
  onBlocklistChanged,
  totalForegroundSecondsForDate,
  type App,
  type AppTime,
  type BlockedWebsite,
  type DailySeconds,
  type FocusStreak,
  type SiteTime,
  type WebsiteSuggestion,
} from '../../api';
import { useAppEvent } from '../../hooks/useAppEvent';
import { useRefresh } from '../../hooks/useRefresh';
import { unlessSame } from '../../hooks/sameValue';
import type { UsageTickState } from '../../hooks/useUsageTick';
import { localDateToday } from '../../lib/format';
import { TICK_FRESH_MS } from './Hero';
import { trendDates } from './rows';
import { usePolledValue } from './usePolledValue';

const TODAY_EVERY_MS = 10000;
const SUGGESTION_EVERY_MS = 300000;
const TREND_EVERY_MS = 60000;
const CACHE_TTL_MS = 30000;
const TOP_APPS = 50;
const TODAY_SITES = 20;
const BLOCKED_KEY = 'list_blocked_websites';

function domainsOf(rows: BlockedWebsite[] | null | undefined): Set<string> {
  return new Set(Array.isArray(rows) ? rows.map((r) => r.domain) : []);
}

/** The blocked domains lifted for a while, with when each unblock ends (Unix seconds). */
function unblocksOf(rows: BlockedWebsite[] | null | undefined): ReadonlyMap<string, number> {
  const unblocks = new Map<string, number>();
  for (const row of Array.isArray(rows) ? rows : []) {
    if (typeof row.unblocked_until === 'number') unblocks.set(row.domain, row.unblocked_until);
  }
  return unblocks;
}

function cachedApps(): App[] {
  const cached = getCachedValue<App[] | null>('list_apps');
  return Array.isArray(cached) ? cached : [];
}

const readTodayTotal = () => totalForegroundSecondsForDate(localDateToday());

/** The day's total a tick brought, while it is recent enough to stand for a read. */
function tickTotal({ summary, lastEventAt }: UsageTickState): number | null {
  if (!summary || lastEventAt <= 0 || Date.now() - lastEventAt >= TICK_FRESH_MS) return null;
  return typeof summary.total_today_seconds === 'number' ? summary.total_today_seconds : null;
}

export function useDashboardData(tick: UsageTickState) {
  const [topApps, setTopApps] = useState<AppTime[]>([]);
  const [apps, setApps] = useState<App[]>(cachedApps);
  const [loaded, setLoaded] = useState(false);
  const [todaySites, setTodaySites] = useState<SiteTime[]>([]);
  const [blocked, setBlocked] = useState<ReadonlySet<string>>(() =>
    domainsOf(getCachedValue<BlockedWebsite[] | null>(BLOCKED_KEY)),
  );
  const [unblocks, setUnblocks] = useState<ReadonlyMap<string, number>>(() =>
    unblocksOf(getCachedValue<BlockedWebsite[] | null>(BLOCKED_KEY)),
  );
  const showBlocked = useCallback((rows: BlockedWebsite[]) => {
    setBlocked(domainsOf(rows));
    setUnblocks(unblocksOf(rows));
  }, []);
  const [suggestion, setSuggestion] = useState<WebsiteSuggestion | null>(null);
  const [streakDays, setStreakDays] = useState(() => getCachedValue<FocusStreak | null>('get_focus_streak')?.days ?? 0);
  const [weekDaily, setWeekDaily] = useState<DailySeconds[]>([]);

  // Suggestion calls are numbered; a removed suggestion is not brought back by a call
  // that was already on its way when the card went.
  const suggestionCall = useRef(0);
  const removed = useRef<{ domain: string; lastCall: number } | null>(null);

  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  const total = usePolledValue(readTodayTotal, 0);
  const { read: readTotal, offer: offerTotal } = total;
  const tickNow = useRef(tick);
  useEffect(() => {
    tickNow.current = tick;
  });
  // The day's total when the top apps were last read: they move only with it.
  const topReadAt = useRef<{ day: string; total: number } | null>(null);

  const readTop = useCallback(
    () =>
      getTopAppsToday(TOP_APPS).then(
        (top) => {
          if (!mounted.current) return false;
          setTopApps(unlessSame(top ?? []));
          setLoaded(true);
          return true;
        },
        () => {
          if (mounted.current) setLoaded(true);
          return false;
        },
      ),
    [],
  );

  // From the cache while it is young: the page's own edits drop it.
  const readTracked = useCallback(
    () =>
      cachedFetch('list_apps', undefined, listApps, { ttlMs: CACHE_TTL_MS }).then(
        (list) => {
          // A failed read keeps the list shown: an empty one would drop every rule from the page.
          if (mounted.current && Array.isArray(list)) setApps(unlessSame(list));
        },
        () => {},
      ),
    [],
  );

  const readSites = useCallback(
    () =>
      getTodaySitesByTime(TODAY_SITES).then(
        (sites) => {
          if (mounted.current && Array.isArray(sites)) setTodaySites(unlessSame(sites));
        },
        () => {},
      ),
    [],
  );

  // A recent tick brings the total; the top apps are read again only when it moved, or at
  // once on the first read of a day. Sites are read every time: a browser's extension can
  // credit them while no program's time moves.
  const readToday = useCallback(() => {
    const day = localDateToday();
    const fromTick = tickTotal(tickNow.current);
    if (fromTick !== null) offerTotal(fromTick);
    const seconds = fromTick !== null ? Promise.resolve(fromTick) : readTotal();
    const last = topReadAt.current;
    const top =
      last === null || last.day !== day
        ? readTop()
        : seconds.then((at) => (at !== null && at === last.total ? null : readTop()));
    return Promise.all([seconds, top, readTracked(), readSites()]).then(([at, read]) => {
      if (read && at !== null) topReadAt.current = { day, total: at };
    });
  }, [readTop, readTracked, readSites, readTotal, offerTotal]);
  useRefresh(readToday, { everyMs: TODAY_EVERY_MS, tick: tick.lastEventAt, quiet: true });

  const readTrend = useCallback(() => {
    const dates = trendDates(new Date());
    return getDailyForegroundSeconds(dates[0] ?? '', dates[dates.length - 1] ?? '').then(
      (daily) => {
        if (mounted.current && Array.isArray(daily)) setWeekDaily(unlessSame(daily));
      },
      () => {},
    );
  }, []);
  useRefresh(readTrend, { everyMs: TREND_EVERY_MS, tick: tick.lastEventAt, quiet: true });

  useEffect(() => {
    let alive = true;
    cachedFetch(BLOCKED_KEY, undefined, listBlockedWebsites, { ttlMs: CACHE_TTL_MS }).then(
      (rows) => {
        if (alive && Array.isArray(rows)) showBlocked(rows);
      },
      () => {},
    );
    cachedFetch('get_focus_streak', undefined, getFocusStreak, { ttlMs: CACHE_TTL_MS }).then(
      (streak) => {
        if (alive && streak) setStreakDays(streak.days);
      },
      () => {},
    );
    return () => {
      alive = false;
    };
  }, [showBlocked]);

  // Read at once whenever the set of blocked domains changes: a new block may retire the
  // suggestion shown.
  const blockedKey = [...blocked].sort().join('\n');
  const readSuggestion = useCallback(() => {
    const call = ++suggestionCall.current;
    return getWebsiteSuggestion().then(
      (answer) => {
        if (!mounted.current || call !== suggestionCall.current) return;
        const gone = removed.current;
        if (answer && gone && call <= gone.lastCall && answer.domain.toLowerCase() === gone.domain) return;
        setSuggestion(unlessSame(answer ?? null));
      },
      () => {},
    );
  }, []);
  const askSuggestion = useRefresh(readSuggestion, { everyMs: SUGGESTION_EVERY_MS });
  const firstBlocked = useRef(true);
  useEffect(() => {
    if (firstBlocked.current) firstBlocked.current = false;
    else askSuggestion();
  }, [blockedKey, askSuggestion]);

  // The stored blocked sites changed elsewhere (another page, an ended timed block, a
  // reset), or a temporary unblock started or ended: drop the cached copy and read them
  // afresh. A failed read keeps the set shown.
  useAppEvent<void>(onBlocklistChanged, () => {
    invalidateCache(BLOCKED_KEY);
    listBlockedWebsites().then(
      (rows) => {
        if (mounted.current && Array.isArray(rows)) showBlocked(rows);
      },
      () => {},
    );
  });

  const markBlocked = useCallback((domain: string) => {
    setBlocked((b) => (b.has(domain) ? b : new Set(b).add(domain)));
  }, []);

  const removeSuggestion = useCallback((shown: WebsiteSuggestion) => {
    removed.current = { domain: shown.domain.toLowerCase(), lastCall: suggestionCall.current };
    setSuggestion((s) => (s === shown ? null : s));
  }, []);

  return {
    total: total.state,
    topApps,
    apps,
    setApps,
    loaded,
    todaySites,
    blocked,
    unblocks,
    markBlocked,
    suggestion,
    removeSuggestion,
    streakDays,
    weekDaily,
  };
}
