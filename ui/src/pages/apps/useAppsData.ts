// The Apps page's reads: the full load at mount; the refresh of the tracked apps and today's
// time, asked for by usage ticks and by news that either changed (the page's own changes
// included); and the rescan of installed programs, which only another program changes. Each
// has a period after which a read is due. They read only while the page is shown.
// Only the newest answer of each list is shown. The page's own change shows the app its write
// answered at once; a read of the tracked apps begun before it does not land.

import { useCallback, useMemo, useState } from 'react';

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
import { useFullLoad, useNewest } from '../../hooks/useListReads';
import { useRefresh } from '../../hooks/useRefresh';
import { exeBasename } from '../../lib/exePath';
import { listOr } from '../../lib/lists';
import { TOP_APPS_LIMIT } from './rows';

export const REFRESH_EVERY_MS = 15000;
export const RESCAN_EVERY_MS = 60000;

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
  const installed = useNewest<InstalledApp[]>([]);
  const tracked = useNewest<App[]>([]);
  const top = useNewest<AppTime[]>([]);
  const [loadError, setLoadError] = useState<string | null>(null);
  const failed = useCallback((error: unknown) => setLoadError(apiErrorToMessage(error)), []);

  // All or nothing: one failed read leaves every list as it was.
  const fullLoad = useCallback(() => {
    setLoadError(null);
    const all = Promise.all([scanInstalledApps(), listApps(), topAppsOrNone()]);
    return Promise.all([
      installed.take(all.then(([scan]) => listOr(scan))),
      tracked.take(all.then(([, apps]) => listOr(apps))),
      top.take(all.then(([, , times]) => listOr(times))),
    ]).catch(failed);
  }, [installed.take, tracked.take, top.take, failed]);
  const { loading, mountedAt } = useFullLoad(fullLoad);

  const refresh = useCallback(
    () =>
      Promise.all([
        tracked.take(listApps().then((apps) => listOr(apps))),
        top.take(topAppsOrNone().then((times) => listOr(times))),
      ]).catch(failed),
    [tracked.take, top.take, failed],
  );
  const rescan = useCallback(
    () => installed.take(scanInstalledApps().then((scan) => listOr(scan))).catch(failed),
    [installed.take, failed],
  );
  const showApp = useCallback((app: App) => tracked.change((apps) => withRecord(apps, app)), [tracked.change]);

  // The full load has just read everything: no read is due until a period on. A usage tick
  // asks for one at once: today's figures have moved on.
  useRefresh(refresh, {
    everyMs: REFRESH_EVERY_MS,
    tick: tickArrivedAt,
    startAt: mountedAt,
    reads: ['list_apps', 'get_top_apps_today'],
  });
  useRefresh(rescan, { everyMs: RESCAN_EVERY_MS, startAt: mountedAt });

  const times = useMemo(() => withTrackedApps(top.value, tracked.value), [top.value, tracked.value]);

  return { installed: installed.value, tracked: tracked.value, topApps: times, loading, loadError, showApp };
}
