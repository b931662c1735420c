// The Insights page's reads: at mount, then on usage ticks, news and a new day while the
// page is shown, and once when it or the window comes back 15 s or more after the last.

import { useCallback, useEffect, useRef, useState } from 'react';

import {
  cachedFetch,
  getCachedValue,
  getDailyForegroundSeconds,
  getTopAppsToday,
  listApps,
  type App,
  type AppTime,
  type DailySeconds,
} from '../../api';
import { sameValue } from '../../hooks/sameValue';
import { useRefresh } from '../../hooks/useRefresh';
import { localDateToday } from '../../lib/format';
import { listOr } from '../../lib/lists';
import { addDays } from './days';
import { dailyCacheKey, PREFETCHED_DAYS, YEAR_DAYS } from './rows';

export const REFRESH_EVERY_MS = 15000;
const CACHE_TTL_MS = 30000;
const TOP_APPS = 50;

export interface InsightsData {
  topApps: AppTime[];
  daily: DailySeconds[];
  apps: App[];
}

function sameDaily(a: readonly DailySeconds[], b: readonly DailySeconds[]): boolean {
  if (a === b) return true;
  if (a.length !== b.length) return false;
  return a.every((row, i) => row.date === b[i]?.date && row.seconds === b[i]?.seconds);
}

/** What the start-up prefetch left in the cache; today's apps start empty. */
export function initialInsights(today: string): InsightsData {
  const start = addDays(today, -(PREFETCHED_DAYS - 1));
  return {
    topApps: [],
    daily: listOr(getCachedValue(dailyCacheKey(start, today))),
    apps: listOr(getCachedValue('list_apps')),
  };
}

/** The three reads at once; a read that fails counts as an empty answer. */
export async function refreshInsights(today: string): Promise<InsightsData> {
  const start = addDays(today, -(YEAR_DAYS - 1));
  const [topApps, daily, apps] = await Promise.all([
    getTopAppsToday(TOP_APPS).catch(() => null),
    cachedFetch(
      'get_daily_foreground_seconds',
      { startDate: start, endDate: today },
      () => getDailyForegroundSeconds(start, today),
      { key: dailyCacheKey(start, today), ttlMs: CACHE_TTL_MS },
    ).catch(() => null),
    cachedFetch('list_apps', undefined, listApps, { ttlMs: CACHE_TTL_MS }).catch(() => null),
  ]);
  return { topApps: listOr(topApps), daily: listOr(daily), apps: listOr(apps) };
}

export function useInsightsData(tickArrivedAt: number): InsightsData {
  const [data, setData] = useState<InsightsData>(() => initialInsights(localDateToday()));
  // What is shown, so an answer equal to it sets nothing and the page does not render.
  const held = useRef(data);
  // Calls are numbered so that a slow answer never overwrites a newer one.
  const latest = useRef(0);
  const alive = useRef(false);

  const refresh = useCallback(() => {
    const call = ++latest.current;
    // Today is read at each call, so the window moves on at midnight.
    return refreshInsights(localDateToday()).then((next) => {
      if (!alive.current || call !== latest.current) return;
      // Unchanged parts keep their arrays, so the day series and the year's cells built
      // from the totals are not worked out again.
      const prev = held.current;
      const kept: InsightsData = {
        topApps: sameValue(prev.topApps, next.topApps) ? prev.topApps : next.topApps,
        daily: sameDaily(prev.daily, next.daily) ? prev.daily : next.daily,
        apps: sameValue(prev.apps, next.apps) ? prev.apps : next.apps,
      };
      if (kept.topApps === prev.topApps && kept.daily === prev.daily && kept.apps === prev.apps) return;
      held.current = kept;
      setData(kept);
    });
  }, []);

  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);
  useRefresh(refresh, {
    everyMs: REFRESH_EVERY_MS,
    tick: tickArrivedAt,
    reads: ['get_top_apps_today', 'get_daily_foreground_seconds', 'list_apps'],
  });

  return data;
}
