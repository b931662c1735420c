// Reads what the machine already knows about the user's time, one read after another.
// Every read may fail; the step then just has less to show.

import { useEffect, useState } from 'react';

import {
  backfillOnboardingData,
  lookupAppIcons,
  lookupFavicons,
  readAppsByTimeLastNDays,
  readDailyTimeBreakdownLastNDays,
  readSitesByTimeLastNDays,
  readUserAssist,
  readVisitsAll,
} from '../../../api';
import { listOr } from '../../../lib/lists';
import { CALENDAR_DAYS, emptyResults, iconLookupNames, visitDomains, WEEK, type ScanResults } from './rows';

export type ScanPhase = 'idle' | 'scanning' | 'aggregating' | 'done';

export interface ScanState {
  phase: ScanPhase;
  status: string;
  /** Reads finished, out of seven. */
  progress: number;
  results: ScanResults;
  /** Browser histories that could not be read. */
  historyErrors: number;
}

/** The results show no sooner than this after the start, then after one more short pause. */
export const MIN_SCAN_MS = 2500;
export const SETTLE_MS = 500;

const initialState = (): ScanState => ({
  phase: 'idle',
  status: '',
  progress: 0,
  results: emptyResults(),
  historyErrors: 0,
});

// Thrown to drop out of the scan once the step is gone.
class Abandoned extends Error {}

class ScanRun {
  cancelled = false;
  private timers = new Set<ReturnType<typeof setTimeout>>();

  check(): void {
    if (this.cancelled) throw new Abandoned();
  }

  async wait(ms: number): Promise<void> {
    await new Promise<void>((resolve) => {
      const id = setTimeout(() => {
        this.timers.delete(id);
        resolve();
      }, ms);
      this.timers.add(id);
    });
    this.check();
  }

  cancel(): void {
    this.cancelled = true;
    for (const id of this.timers) clearTimeout(id);
    this.timers.clear();
  }
}

type Outcome<T> = { ok: true; value: T | null } | { ok: false };

function byKey<T>(rows: readonly T[], key: (row: T) => string): Map<string, T> {
  return new Map(rows.map((row) => [key(row).toLowerCase(), row]));
}

async function scan(run: ScanRun, update: (change: (s: ScanState) => Partial<ScanState>) => void): Promise<void> {
  const startedAt = Date.now();
  update(() => ({ phase: 'scanning', status: 'Starting…', progress: 0 }));
  const results = emptyResults();
  const publish = (change: Partial<ScanResults>) => {
    Object.assign(results, change);
    update(() => ({ results: { ...results } }));
  };

  // A skipped read (nothing to look up) still counts as a step done.
  const step = async <T>(status: string, read: (() => Promise<T | null>) | null): Promise<Outcome<T>> => {
    update(() => ({ status }));
    let outcome: Outcome<T>;
    try {
      outcome = { ok: true, value: read ? await read() : null };
    } catch {
      outcome = { ok: false };
    }
    run.check();
    update((s) => ({ progress: s.progress + 1 }));
    return outcome;
  };

  const sites = await step('Reading your tracked site time…', () => readSitesByTimeLastNDays(WEEK));
  if (sites.ok) publish({ sites: listOr(sites.value) });

  const apps = await step('Reading your app usage…', () => readAppsByTimeLastNDays(WEEK));
  if (apps.ok) publish({ apps: listOr(apps.value) });

  const launches = await step('Reading your app history…', readUserAssist);
  if (launches.ok) publish({ launchHistory: listOr(launches.value) });

  const history = await step("Reading your browser history (every site you've visited)…", readVisitsAll);
  if (history.ok) {
    publish({ visits: listOr(history.value?.visits) });
    const errors = listOr(history.value?.errors).length;
    if (errors > 0) update((s) => ({ historyErrors: s.historyErrors + errors }));
  } else {
    update((s) => ({ historyErrors: s.historyErrors + 1 }));
  }

  const domains = visitDomains(results.visits);
  const favicons = await step(
    'Finding your website icons…',
    domains.length > 0 ? () => lookupFavicons(domains) : null,
  );
  if (favicons.ok && favicons.value) publish({ favicons: byKey(listOr(favicons.value), (f) => f.domain) });

  const breakdown = await step('Building your daily calendar…', () => readDailyTimeBreakdownLastNDays(CALENDAR_DAYS));
  if (breakdown.ok) publish({ breakdown: listOr(breakdown.value) });

  const names = iconLookupNames(results.launchHistory, results.apps);
  const icons = await step('Extracting your app icons…', names.length > 0 ? () => lookupAppIcons(names) : null);
  if (icons.ok && icons.value) publish({ appIcons: byKey(listOr(icons.value), (i) => i.name) });

  update(() => ({ phase: 'aggregating' }));
  const elapsed = Date.now() - startedAt;
  if (elapsed < MIN_SCAN_MS) await run.wait(MIN_SCAN_MS - elapsed);
  await run.wait(SETTLE_MS);

  update(() => ({ phase: 'done' }));
  // Not tied to the step: once asked, the backend finishes it even if the user moves on.
  backfillOnboardingData().then(
    (result) => console.log('[onboarding] backfill complete:', result),
    (error: unknown) => console.warn('[onboarding] backfill failed (non-fatal):', error),
  );
}

/** Runs the scan once per mount; leaving the step drops it without a trace. */
export function useImportScan(): ScanState {
  const [state, setState] = useState(initialState);

  useEffect(() => {
    const run = new ScanRun();
    const update = (change: (s: ScanState) => Partial<ScanState>) => {
      if (!run.cancelled) setState((s) => ({ ...s, ...change(s) }));
    };
    // Started a tick later: a mount that is undone at once (strict mode) reads nothing.
    void Promise.resolve()
      .then(() => {
        run.check();
        return scan(run, update);
      })
      .catch((error: unknown) => {
        if (!(error instanceof Abandoned)) console.warn('[onboarding] import scan stopped:', error);
      });
    return () => run.cancel();
  }, []);

  return state;
}
