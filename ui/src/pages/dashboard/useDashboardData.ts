// The Today page's reads: each loop reads at mount and then on its period while the page
// is shown, and keeps its last value when a read fails or reads back the same.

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
import { trendDates } from './rows';

const APPS_EVERY_MS = 10000;
const SITES_EVERY_MS = 10000;
const SUGGESTION_EVERY_MS = 300000;
const TREND_EVERY_MS = 60000;
const CACHE_TTL_MS = 30000;
const TOP_APPS = 50;
const TODAY_SITES = 20;
const BLOCKED_KEY = 'list_blocked_websites';

function domainsOf(rows: BlockedWebsite[] | null | undefined): Set<string> {
  return new Set(Array.isArray(rows) ? rows.map((r) => r.domain) : []);
}

function cachedApps(): App[] {
  const cached = getCachedValue<App[] | null>('list_apps');
  return Array.isArray(cached) ? cached : [];
}

export function useDashboardData(tickArrivedAt: number) {
  const [topApps, setTopApps] = useState<AppTime[]>([]);
  const [apps, setApps] = useState<App[]>(cachedApps);
  const [loaded, setLoaded] = useState(false);
  const [todaySites, setTodaySites] = useState<SiteTime[]>([]);
  const [blocked, setBlocked] = useState<ReadonlySet<string>>(() =>
    domainsOf(getCachedValue<BlockedWebsite[] | null>(BLOCKED_KEY)),
  );
  const [suggestion, setSuggestion] = useState<WebsiteSuggestion | null>(null);
  const [streakDays, setStreakDays] = useState(() => getCachedValue<FocusStreak | null>('get_focus_streak')?.days ?? 0);
  const [weekDaily, setWeekDaily] = useState<DailySeconds[]>([]);

  // Suggestion calls are numbered; a removed suggestion is not brought back by a call
  // that was already on its way when the card went.
  const suggestionCall = useRef(0);
  const removed = useRef<{ domain: string; lastCall: number } | null>(null);

  const [mountedAt] = useState(Date.now);
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  const readApps = useCallback(() => {
    const appList = cachedFetch('list_apps', undefined, listApps, { ttlMs: CACHE_TTL_MS }).catch(() => null);
    return Promise.all([getTopAppsToday(TOP_APPS), appList]).then(
      ([top, list]) => {
        if (!mounted.current) return;
        setTopApps(unlessSame(top ?? []));
        setApps(unlessSame(list ?? []));
        setLoaded(true);
      },
      () => {
        if (mounted.current) setLoaded(true);
      },
    );
  }, []);
  useRefresh(readApps, { everyMs: APPS_EVERY_MS });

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
  useRefresh(readSites, { everyMs: SITES_EVERY_MS });

  const readTrend = useCallback(() => {
    const dates = trendDates(new Date());
    return getDailyForegroundSeconds(dates[0] ?? '', dates[dates.length - 1] ?? '').then(
      (daily) => {
        if (mounted.current && Array.isArray(daily)) setWeekDaily(unlessSame(daily));
      },
      () => {},
    );
  }, []);
  useRefresh(readTrend, { everyMs: TREND_EVERY_MS });

  useEffect(() => {
    let alive = true;
    cachedFetch(BLOCKED_KEY, undefined, listBlockedWebsites, { ttlMs: CACHE_TTL_MS }).then(
      (rows) => {
        if (alive && Array.isArray(rows)) setBlocked(domainsOf(rows));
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
  }, []);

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

  // A new usage tick: the top apps and the tracked apps, read directly. A burst of ticks
  // makes one read; the last answer to arrive wins.
  const readOnTick = useCallback(
    () =>
      Promise.allSettled([getTopAppsToday(TOP_APPS), listApps()]).then(([top, list]) => {
        if (!mounted.current || top.status === 'rejected') return;
        if (Array.isArray(top.value)) setTopApps(unlessSame(top.value));
        // A failed read keeps the list shown: an empty one would drop every rule from the page.
        if (list.status === 'fulfilled' && Array.isArray(list.value)) setApps(unlessSame(list.value));
      }),
    [],
  );
  useRefresh(readOnTick, { tick: tickArrivedAt, startAt: mountedAt });

  // The stored blocked sites changed elsewhere (another page, an ended timed block, a
  // reset): drop the cached copy and read them afresh. A failed read keeps the set shown.
  useAppEvent<void>(onBlocklistChanged, () => {
    invalidateCache(BLOCKED_KEY);
    listBlockedWebsites().then(
      (rows) => {
        if (mounted.current && Array.isArray(rows)) setBlocked(domainsOf(rows));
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
    topApps,
    apps,
    setApps,
    loaded,
    todaySites,
    blocked,
    markBlocked,
    suggestion,
    removeSuggestion,
    streakDays,
    weekDaily,
  };
}
