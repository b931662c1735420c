// The Websites page's reads. Every read goes straight to the backend (no response cache)
// and counts a failure or an empty answer as an empty list; only the newest answer of each
// list is shown. Usage ticks and news read the site times and the blocklist at once; today's
// visits and the extension's heartbeat change only in the browser, and nothing announces it.
// Each read has a period after which it is due. They read only while the page is shown.

import { useCallback, useState } from 'react';

import {
  getRecentSitesByTime,
  getTodayWebsiteVisits,
  isExtensionHeartbeatFresh,
  listBlockedWebsites,
  type BlockedWebsite,
  type BrowserDomainVisit,
  type HistoryReadError,
  type SiteSummary,
} from '../../api';
import { useFullLoad, useNewest } from '../../hooks/useListReads';
import { useRefresh } from '../../hooks/useRefresh';
import { listOr } from '../../lib/lists';
import { recentRange } from '../../lib/recentSites';
import { RECENT_SITES_LIMIT } from './rows';

const SITES_EVERY_MS = 15000;
const VISITS_EVERY_MS = 60000;
const EXTENSION_EVERY_MS = 30000;
const HEARTBEAT_MAX_AGE_MS = 60000;

interface TodayVisits {
  visits: BrowserDomainVisit[];
  errors: HistoryReadError[];
}

const NO_VISITS: TodayVisits = { visits: [], errors: [] };

function readSites(): Promise<SiteSummary[]> {
  const { today, start } = recentRange(new Date());
  return getRecentSitesByTime(today, start, RECENT_SITES_LIMIT).then((sites) => listOr(sites), () => []);
}

function readBlocked(): Promise<BlockedWebsite[]> {
  return listBlockedWebsites().then((blocked) => listOr(blocked), () => []);
}

function readVisits(): Promise<TodayVisits> {
  return getTodayWebsiteVisits().then(
    (answer) => ({ visits: listOr(answer?.visits), errors: listOr(answer?.errors) }),
    () => NO_VISITS,
  );
}

export interface WebsitesData {
  sites: SiteSummary[];
  visits: BrowserDomainVisit[];
  historyErrors: HistoryReadError[];
  blocked: BlockedWebsite[];
  loading: boolean;
  /** The extension's last answer: null until the first one. */
  extensionFresh: boolean | null;
}

export function useWebsitesData(tickArrivedAt: number): WebsitesData {
  const sites = useNewest<SiteSummary[]>([]);
  const visits = useNewest<TodayVisits>(NO_VISITS);
  const blocked = useNewest<BlockedWebsite[]>([]);
  const [extensionFresh, setExtensionFresh] = useState<boolean | null>(null);

  const fullLoad = useCallback(
    () => Promise.all([sites.take(readSites()), visits.take(readVisits()), blocked.take(readBlocked())]),
    [sites.take, visits.take, blocked.take],
  );
  const { loading, mountedAt } = useFullLoad(fullLoad);

  const refreshSites = useCallback(
    () => Promise.all([sites.take(readSites()), blocked.take(readBlocked())]),
    [sites.take, blocked.take],
  );
  const refreshVisits = useCallback(() => visits.take(readVisits()), [visits.take]);
  const checkExtension = useCallback(
    () =>
      isExtensionHeartbeatFresh(HEARTBEAT_MAX_AGE_MS).then(
        (status) => setExtensionFresh(status.fresh),
        // A failed check keeps the last answer.
        () => {},
      ),
    [],
  );

  // The full load has just read the lists: no read of them is due until a period on. A usage
  // tick brings the site times and the blocklist up to date at once, and so does news that
  // either changed (a temporary unblock starting or ending among them), wherever that was
  // done: this page, the block page, a timer, another page, the extension's site time.
  useRefresh(refreshSites, {
    everyMs: SITES_EVERY_MS,
    tick: tickArrivedAt,
    startAt: mountedAt,
    reads: ['get_recent_sites_by_time', 'list_blocked_websites'],
  });
  useRefresh(refreshVisits, { everyMs: VISITS_EVERY_MS, startAt: mountedAt });
  useRefresh(checkExtension, { everyMs: EXTENSION_EVERY_MS });

  return {
    sites: sites.value,
    visits: visits.value.visits,
    historyErrors: visits.value.errors,
    blocked: blocked.value,
    loading,
    extensionFresh,
  };
}
