// The Websites page's reads. Every read goes straight to the backend (no response cache)
// and counts a failure or an empty answer as an empty list. The refresh loops run only
// while the page is shown.

import { useCallback, useEffect, useRef, useState } from 'react';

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
import { useRefresh } from '../../hooks/useRefresh';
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

const listOr = <T>(value: T[] | null | undefined): T[] => (Array.isArray(value) ? value : []);

function readSites(): Promise<SiteSummary[]> {
  const { today, start } = recentRange(new Date());
  return getRecentSitesByTime(today, start, RECENT_SITES_LIMIT).then(listOr, () => []);
}

function readBlocked(): Promise<BlockedWebsite[]> {
  return listBlockedWebsites().then(listOr, () => []);
}

function readVisits(): Promise<TodayVisits> {
  return getTodayWebsiteVisits().then(
    (answer) => ({ visits: listOr(answer?.visits), errors: listOr(answer?.errors) }),
    () => ({ visits: [], errors: [] }),
  );
}

/**
 * Wraps a setter so that only answers newer than the last one applied land: a slow
 * refresh must not overwrite what a later full load already showed.
 */
function newestWins<T>(apply: (value: T) => void, alive: () => boolean) {
  let issued = 0;
  let applied = 0;
  return (read: Promise<T>): Promise<void> => {
    const n = ++issued;
    return read.then((value) => {
      if (!alive() || n < applied) return;
      applied = n;
      apply(value);
    });
  };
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
  const [sites, setSites] = useState<SiteSummary[]>([]);
  const [visits, setVisits] = useState<TodayVisits>({ visits: [], errors: [] });
  const [blocked, setBlocked] = useState<BlockedWebsite[]>([]);
  const [loading, setLoading] = useState(true);
  const [extensionFresh, setExtensionFresh] = useState<boolean | null>(null);

  const alive = useRef(true);
  const loads = useRef(0);
  // Made once; they outlive renders so their counters do.
  const [apply] = useState(() => {
    const isAlive = () => alive.current;
    return {
      sites: newestWins(setSites, isAlive),
      visits: newestWins(setVisits, isAlive),
      blocked: newestWins(setBlocked, isAlive),
    };
  });

  const refreshSites = useCallback(
    () => Promise.all([apply.sites(readSites()), apply.blocked(readBlocked())]).then(() => {}),
    [apply],
  );

  const fullLoad = useCallback(async () => {
    const load = ++loads.current;
    setLoading(true);
    await Promise.all([apply.sites(readSites()), apply.visits(readVisits()), apply.blocked(readBlocked())]);
    if (alive.current && load === loads.current) setLoading(false);
  }, [apply]);

  const checkExtension = useCallback(
    () =>
      isExtensionHeartbeatFresh(HEARTBEAT_MAX_AGE_MS).then(
        (status) => {
          if (alive.current) setExtensionFresh(status.fresh);
        },
        // A failed check keeps the last answer.
        () => {},
      ),
    [],
  );
  const refreshVisits = useCallback(() => apply.visits(readVisits()), [apply]);

  useEffect(() => {
    alive.current = true;
    void fullLoad();
    return () => {
      alive.current = false;
    };
  }, [fullLoad]);

  // The full load has just read the lists: their loops start one period on. A usage tick
  // brings the site times and the blocklist up to date at once, and so does news that
  // either changed (a temporary unblock starting or ending among them), wherever that was
  // done: this page, the block page, a timer, another page, the extension's site time.
  const [mountedAt] = useState(Date.now);
  useRefresh(refreshSites, {
    everyMs: SITES_EVERY_MS,
    tick: tickArrivedAt,
    startAt: mountedAt,
    reads: ['get_recent_sites_by_time', 'list_blocked_websites'],
  });
  useRefresh(refreshVisits, { everyMs: VISITS_EVERY_MS, startAt: mountedAt });
  useRefresh(checkExtension, { everyMs: EXTENSION_EVERY_MS });

  return {
    sites,
    visits: visits.visits,
    historyErrors: visits.errors,
    blocked,
    loading,
    extensionFresh,
  };
}
