// The Apps page's three reads: the full load at mount, the refresh of the tracked apps and
// today's time (also on news that they changed, the page's own changes included), and the
// rescan of installed programs. The page's own change shows the app its write answered at
// once; a read of the tracked apps begun before it does not land.
// The reads may overlap; each replaces its lists when it answers, so the last answer wins.
// The refresh and the rescan run only while the page is shown.

import { useCallback, useEffect, useMemo, useRef, useState } from 'react';

import {
  apiErrorToMessage,
  getTopAppsToday,
  withRecord,
  listApps,
  scanInstalledApps,
  type App,
  type AppTime,
  type InstalledApp,
} from '../../api';
import { useRefresh } from '../../hooks/useRefresh';
import { exeBasename } from '../../lib/exePath';
import { TOP_APPS_LIMIT } from './rows';

export const REFRESH_EVERY_MS = 15000;
export const RESCAN_EVERY_MS = 60000;

const list = <T>(answer: T[] | null | undefined): T[] => (Array.isArray(answer) ? answer : []);

// Today's time is a nice-to-have: without it the page still lists every program.
const topAppsOrNone = () => getTopAppsToday(TOP_APPS_LIMIT).catch(() => null);

/**
 * Today's times followed by every tracked app without any, at 0 s. The rows come from the
 * scan and from today's use; a program added by hand is in neither until it has been used,
 * yet it must show as soon as it is tracked.
 */
export function withTrackedApps(topApps: readonly AppTime[], tracked: readonly App[]): AppTime[] {
  const seen = new Set(topApps.map((t) => exeBasename(t.bundle_id)));
  const idle: AppTime[] = [];
  for (const app of tracked) {
    const key = exeBasename(app.bundle_id);
    if (key === '' || seen.has(key)) continue;
    seen.add(key);
    idle.push({ bundle_id: app.bundle_id, display_name: app.display_name, seconds: 0, is_tracked: true });
  }
  return [...topApps, ...idle];
}

export interface AppsData {
  installed: InstalledApp[];
  tracked: App[];
  /** Today's times, and the tracked apps not used today at 0 s. */
  topApps: AppTime[];
  loading: boolean;
  loadError: string | null;
  /** Shows a tracked app as the page's own write answered it. */
  showApp: (app: App) => void;
}

export function useAppsData(tickArrivedAt: number): AppsData {
  const [installed, setInstalled] = useState<InstalledApp[]>([]);
  const [tracked, setTracked] = useState<App[]>([]);
  const [topApps, setTopApps] = useState<AppTime[]>([]);
  const [loading, setLoading] = useState(true);
  const [loadError, setLoadError] = useState<string | null>(null);

  const alive = useRef(true);
  // Full loads may overlap; "loading" lasts until the last of them has answered.
  const running = useRef(0);
  // Counts the page's own changes: a list of tracked apps read before one is not shown.
  const changes = useRef(0);
  const showTracked = useCallback((apps: App[] | null | undefined, readAfter: number) => {
    if (changes.current === readAfter) setTracked(list(apps));
  }, []);

  const fullLoad = useCallback(async () => {
    running.current += 1;
    setLoading(true);
    setLoadError(null);
    const readAfter = changes.current;
    try {
      const [scan, apps, top] = await Promise.all([scanInstalledApps(), listApps(), topAppsOrNone()]);
      if (!alive.current) return;
      setInstalled(list(scan));
      showTracked(apps, readAfter);
      setTopApps(list(top));
    } catch (error) {
      if (alive.current) setLoadError(apiErrorToMessage(error));
    } finally {
      running.current -= 1;
      if (alive.current && running.current === 0) setLoading(false);
    }
  }, [showTracked]);

  const refresh = useCallback(() => {
    const readAfter = changes.current;
    return Promise.all([listApps(), topAppsOrNone()]).then(
      ([apps, top]) => {
        if (!alive.current) return;
        showTracked(apps, readAfter);
        setTopApps(list(top));
      },
      (error: unknown) => {
        if (alive.current) setLoadError(apiErrorToMessage(error));
      },
    );
  }, [showTracked]);

  const showApp = useCallback((app: App) => {
    changes.current += 1;
    setTracked((apps) => withRecord(apps, app));
  }, []);

  const rescan = useCallback(
    () =>
      scanInstalledApps().then(
        (scan) => {
          if (alive.current) setInstalled(list(scan));
        },
        (error: unknown) => {
          if (alive.current) setLoadError(apiErrorToMessage(error));
        },
      ),
    [],
  );

  useEffect(() => {
    alive.current = true;
    void fullLoad();
    return () => {
      alive.current = false;
    };
  }, [fullLoad]);

  // The full load has just read everything: the loops start one period on. Every new
  // usage tick: today's figures have moved on.
  const [mountedAt] = useState(Date.now);
  useRefresh(refresh, {
    everyMs: REFRESH_EVERY_MS,
    tick: tickArrivedAt,
    startAt: mountedAt,
    reads: ['list_apps', 'get_top_apps_today'],
  });
  useRefresh(rescan, { everyMs: RESCAN_EVERY_MS, startAt: mountedAt });

  const times = useMemo(() => withTrackedApps(topApps, tracked), [topApps, tracked]);

  return { installed, tracked, topApps: times, loading, loadError, showApp };
}
