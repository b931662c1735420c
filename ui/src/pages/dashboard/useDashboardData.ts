// The Today page's reads: each loop starts at mount, keeps its last value when a read
// fails and stops at unmount. The shell keeps the page mounted, so they run for the
// window's life.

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

/** Runs `tick` at once and every `ms`; the returned function stops it. */
function every(ms: number, tick: () => void): () => void {
  tick();
  const timer = setInterval(tick, ms);
  return () => clearInterval(timer);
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

  useEffect(() => {
    let alive = true;
    const stops = [
      every(APPS_EVERY_MS, () => {
        const appList = cachedFetch('list_apps', undefined, listApps, { ttlMs: CACHE_TTL_MS }).catch(() => null);
        Promise.all([getTopAppsToday(TOP_APPS), appList]).then(
          ([top, list]) => {
            if (!alive) return;
            setTopApps(top ?? []);
            setApps(list ?? []);
            setLoaded(true);
          },
          () => {
            if (alive) setLoaded(true);
          },
        );
      }),
      every(SITES_EVERY_MS, () => {
        getTodaySitesByTime(TODAY_SITES).then(
          (sites) => {
            if (alive && Array.isArray(sites)) setTodaySites(sites);
          },
          () => {},
        );
      }),
      every(TREND_EVERY_MS, () => {
        const dates = trendDates(new Date());
        getDailyForegroundSeconds(dates[0] ?? '', dates[dates.length - 1] ?? '').then(
          (daily) => {
            if (alive && Array.isArray(daily)) setWeekDaily(daily);
          },
          () => {},
        );
      }),
    ];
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
      for (const stop of stops) stop();
    };
  }, []);

  // Starts over whenever the set of blocked domains changes: a new block may retire the
  // suggestion shown.
  const blockedKey = [...blocked].sort().join('\n');
  useEffect(() => {
    let alive = true;
    const stop = every(SUGGESTION_EVERY_MS, () => {
      const call = ++suggestionCall.current;
      getWebsiteSuggestion().then(
        (answer) => {
          if (!alive) return;
          const gone = removed.current;
          if (answer && gone && call <= gone.lastCall && answer.domain.toLowerCase() === gone.domain) return;
          setSuggestion(answer ?? null);
        },
        () => {},
      );
    });
    return () => {
      alive = false;
      stop();
    };
  }, [blockedKey]);

  // A new usage tick: the top apps and the tracked apps, read directly. A newer tick does
  // not cancel the reads of an older one; the last answer to arrive wins.
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);
  useEffect(() => {
    if (tickArrivedAt === 0) return;
    Promise.allSettled([getTopAppsToday(TOP_APPS), listApps()]).then(([top, list]) => {
      if (!mounted.current || top.status === 'rejected') return;
      if (Array.isArray(top.value)) setTopApps(top.value);
      // A failed read keeps the list shown: an empty one would drop every rule from the page.
      if (list.status === 'fulfilled' && Array.isArray(list.value)) setApps(list.value);
    });
  }, [tickArrivedAt]);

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
