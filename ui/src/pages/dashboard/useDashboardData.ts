// The Today page's reads. The day's figures (total, apps, sites) are one refresh and the
// week's trend another; both read at mount, then only when there is news: a usage tick (the
// monitor credited time), a new day, a change to what they show, or the page or window
// coming back after a period. Each keeps its last value when a read fails or reads back the same.

import { useCallback, useEffect, useRef, useState } from 'react';

import {
  cachedFetch,
  getCachedValue,
  getDailyForegroundSeconds,
  getFocusStreak,
  getTodaySitesByTime,
  getTopAppsToday,
  getWebsiteSuggestion,
  listApps,
  listBlockedWebsites,
  totalForegroundSecondsForDate,
  type App,
  type AppTime,
  type BlockedWebsite,
  type DailySeconds,
  type FocusStreak,
  type SiteTime,
  type WebsiteSuggestion,
} from '../../api';
import { useRefresh } from '../../hooks/useRefresh';
import { unlessSame } from '../../hooks/sameValue';
import type { UsageTicks } from '../../hooks/useUsageTick';
import { localDateToday } from '../../lib/format';
import { listOr } from '../../lib/lists';
import { freshTickTotal } from './Hero';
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
  return new Set(listOr(rows).map((r) => r.domain));
}

/** The blocked domains lifted for a while, with when each unblock ends (Unix seconds). */
function unblocksOf(rows: BlockedWebsite[] | null | undefined): ReadonlyMap<string, number> {
  const unblocks = new Map<string, number>();
  for (const row of listOr(rows)) {
    if (typeof row.unblocked_until === 'number') unblocks.set(row.domain, row.unblocked_until);
  }
  return unblocks;
}

function cachedApps(): App[] {
  const cached = getCachedValue<App[] | null>('list_apps');
  return listOr(cached);
}

const readTodayTotal = () => totalForegroundSecondsForDate(localDateToday());

export function useDashboardData(ticks: UsageTicks) {
  const tick = ticks.shown;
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
  const newestTick = ticks.newest;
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

  // From the cache while it is young: news of a change drops it.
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
  // credit them while no program's time moves. The newest tick decides, not the one rendered:
  // a page coming back reads before the render that hands over the ticks it kept aside, and
  // the driver counts those as seen by that read.
  const readToday = useCallback(() => {
    const day = localDateToday();
    const fromTick = freshTickTotal(newestTick.current);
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
  }, [newestTick, readTop, readTracked, readSites, readTotal, offerTotal]);
  useRefresh(readToday, {
    everyMs: TODAY_EVERY_MS,
    tick: tick.lastEventAt,
    quiet: true,
    reads: ['total_foreground_seconds_for_date', 'get_top_apps_today', 'list_apps', 'get_today_sites_by_time'],
  });

  const readTrend = useCallback(() => {
    const dates = trendDates(new Date());
    return getDailyForegroundSeconds(dates[0] ?? '', dates[dates.length - 1] ?? '').then(
      (daily) => {
        if (mounted.current && Array.isArray(daily)) setWeekDaily(unlessSame(daily));
      },
      () => {},
    );
  }, []);
  useRefresh(readTrend, {
    everyMs: TREND_EVERY_MS,
    tick: tick.lastEventAt,
    quiet: true,
    reads: ['get_daily_foreground_seconds'],
  });

  // The blocked sites (a temporary unblock starting or ending among them) and the focus
  // streak: at first from the cache, then afresh whenever they change, wherever that was
  // done (another page, an ended timed block, the block page, a reset). A failed read keeps
  // what is shown.
  const readLists = useCallback(
    () =>
      Promise.all([
        cachedFetch(BLOCKED_KEY, undefined, listBlockedWebsites, { ttlMs: CACHE_TTL_MS }).then(
          (rows) => {
            if (mounted.current && Array.isArray(rows)) showBlocked(rows);
          },
          () => {},
        ),
        cachedFetch('get_focus_streak', undefined, getFocusStreak, { ttlMs: CACHE_TTL_MS }).then(
          (streak) => {
            if (mounted.current && streak) setStreakDays(streak.days);
          },
          () => {},
        ),
      ]),
    [showBlocked],
  );
  useRefresh(readLists, { reads: [BLOCKED_KEY, 'get_focus_streak'] });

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
  // No reads of its own to follow: it reads the browsers' histories, so it is asked only
  // when the blocked sites it leaves out change (they follow the news) and on its period,
  // the one poll left while a page is shown: a snoozed suggestion comes back with time.
  const askSuggestion = useRefresh(readSuggestion, { everyMs: SUGGESTION_EVERY_MS, poll: true });
  const firstBlocked = useRef(true);
  useEffect(() => {
    if (firstBlocked.current) firstBlocked.current = false;
    else askSuggestion();
  }, [blockedKey, askSuggestion]);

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
