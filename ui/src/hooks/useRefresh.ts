// The one refresh driver every page's reads go through. Pages stay mounted once visited,
// so a page's reads run only while it is the one shown, and only while someone may look at
// it: the window shown and focused. Even then it keeps no timer while nothing is due: news,
// usage ticks and a new day read while it is shown (usage does not move while our window is
// in front, and other programs change things only while the user is in them). A period
// makes a read due for when the page or the window comes back; only a poll reads on it.
// Back, it reads once if it has missed a period, a usage tick, an ask, a new day or news.
// Usage ticks come in bursts; a burst costs one read, and a read started after a tick
// arrived already answers for it. News that stored data changed asks the shown drivers
// whose reads it makes stale; one away meanwhile finds, by the news' count, whether any of
// it touched its reads since its last read.

import { createContext, useCallback, useContext, useEffect, useRef, useState } from 'react';

import { staleReads } from '../api';
import { changedSince, followDataChanges, newsTaken } from './dataChanges';
import { useWindowAttended } from './windowAttention';

/** Whether the page around a component is the one shown; true outside the page host. */
export const PageActiveContext = createContext(true);

export function usePageActive(): boolean {
  return useContext(PageActiveContext);
}

// A read that has not answered after this long no longer holds back the next one.
export const STALLED_AFTER_MS = 10000;

export type Clock = () => number;

export interface DriverOptions {
  /** When the caller last read by itself, if it did: no read is due at once. */
  startAt?: number;
  /** A tick waits one period from the first of a burst, so the burst costs one read. For figures that only move with usage. */
  quiet?: boolean;
  /** Reads again on the period while the page is shown. For answers nothing announces, that change with time. */
  poll?: boolean;
  /** The reads are of today's figures: a new day reads them while the page is shown. */
  daily?: boolean;
}

const dayOf = (ms: number) => new Date(ms).toDateString();

// One timer for every page that follows the day, set for just after the next local midnight
// (a Date built from the parts keeps to local time across a clock change).
const dayListeners = new Set<() => void>();
let dayTimer: ReturnType<typeof setTimeout> | null = null;

function armDayTimer(): void {
  const now = new Date();
  const midnight = new Date(now.getFullYear(), now.getMonth(), now.getDate() + 1);
  // Re-armed from the time it fires, so a timer that fires early only waits again.
  dayTimer = setTimeout(() => {
    armDayTimer();
    for (const listener of [...dayListeners]) listener();
  }, midnight.getTime() - now.getTime() + 1000);
}

/** Calls `listener` when a new local day may have begun; returns the function that stops it. */
export function followDays(listener: () => void): () => void {
  dayListeners.add(listener);
  if (dayTimer === null) armDayTimer();
  return () => {
    dayListeners.delete(listener);
    if (dayListeners.size !== 0 || dayTimer === null) return;
    clearTimeout(dayTimer);
    dayTimer = null;
  };
}

export class RefreshDriver {
  private shown = false;
  private attended = true;
  private lastRunAt: number;
  private latestTick = 0;
  private timer: ReturnType<typeof setInterval> | null = null;
  private tickTimer: ReturnType<typeof setTimeout> | null = null;
  private stopDays: (() => void) | null = null;
  private inFlight = 0;
  private runs = 0;
  private again = false;
  private queued = false;
  private asked = false;
  private readonly quiet: boolean;
  private readonly poll: boolean;
  private readonly daily: boolean;
  // The news taken in when the last read started, and whether any since touched the reads.
  private newsAt = newsTaken();
  private missed: ((since: number) => boolean) | null = null;

  constructor(
    private readonly run: () => unknown,
    private everyMs: number,
    private readonly clock: Clock = Date.now,
    { startAt = -Infinity, quiet = false, poll = false, daily = false }: DriverOptions = {},
  ) {
    this.lastRunAt = startAt;
    this.quiet = quiet;
    this.poll = poll;
    this.daily = daily;
  }

  /** Whether the page is the one shown. */
  setActive(shown: boolean): void {
    this.shown = shown;
    this.update();
  }

  /** Whether the window is shown and focused. */
  setAttended(attended: boolean): void {
    this.attended = attended;
    this.update();
  }

  setEvery(everyMs: number): void {
    if (everyMs === this.everyMs) return;
    this.everyMs = everyMs;
    if (this.running) this.schedule();
  }

  /** A usage tick that arrived at `at` (the clock's time). */
  tick(at: number): void {
    if (at <= this.latestTick) return;
    this.latestTick = at;
    // A read started in the very same millisecond may not have seen it.
    if (!this.running || at < this.lastRunAt) return;
    if (!this.quiet || this.everyMs <= 0) this.request();
    else this.waitForTicks();
  }

  /** Something the reads depend on changed: read soon, or once back. */
  ask(): void {
    this.asked = true;
    if (this.running) this.request();
  }

  /** How to tell whether news taken in after the `since`-th touched the reads; null: none is followed. */
  followNews(missed: ((since: number) => boolean) | null): void {
    this.missed = missed;
  }

  /** News touching the reads came: read soon. Away, the count tells once back. */
  news(): void {
    if (this.running) this.request();
  }

  stop(): void {
    this.shown = false;
    this.clearTimer();
  }

  private get running(): boolean {
    return this.shown && this.attended;
  }

  private update(): void {
    if (!this.running) {
      this.clearTimer();
      // A page never read would show nothing at all: its first read does not wait for the focus.
      if (this.shown && this.lastRunAt === -Infinity) this.start();
      return;
    }
    if (this.isStale()) this.kick();
    this.schedule();
  }

  // News the quiet period looks for.
  private hasNews(): boolean {
    return (
      this.asked ||
      this.lastRunAt === -Infinity ||
      (this.missed?.(this.newsAt) ?? false) ||
      this.latestTick >= this.lastRunAt ||
      dayOf(this.clock()) !== dayOf(this.lastRunAt)
    );
  }

  private isStale(): boolean {
    if (this.hasNews()) return true;
    return this.everyMs > 0 && this.clock() - this.lastRunAt >= this.everyMs;
  }

  // Everything asked for within one task becomes one read.
  private request(): void {
    if (this.queued) return;
    this.queued = true;
    queueMicrotask(() => {
      this.queued = false;
      this.kick();
    });
  }

  // A read still running answers for what asked meanwhile once it is done.
  private kick(): void {
    if (!this.running) return;
    if (this.inFlight !== 0 && this.clock() - this.lastRunAt < STALLED_AFTER_MS) this.again = true;
    else this.start();
  }

  private start(): void {
    const id = ++this.runs;
    this.inFlight = id;
    this.again = false;
    this.asked = false;
    this.newsAt = newsTaken();
    this.lastRunAt = this.clock();
    let result: unknown;
    try {
      result = this.run();
    } catch (error) {
      console.error('[refresh] a read failed:', error);
    }
    const settled = () => {
      if (this.inFlight !== id) return;
      this.inFlight = 0;
      const again = this.again;
      this.again = false;
      if (!again) return;
      // Away meanwhile: what asked is read once back.
      if (this.running) this.start();
      else this.asked = true;
    };
    Promise.resolve(result).then(settled, settled);
  }

  // The ticks that come within a period from the first are read together at its end.
  private waitForTicks(): void {
    if (this.tickTimer !== null) return;
    this.tickTimer = setTimeout(() => {
      this.tickTimer = null;
      if (this.hasNews()) this.kick();
    }, this.everyMs);
  }

  // Only what is due at a known moment keeps a timer while shown: a new day for today's
  // figures, and a poll's period. A poll's period counts from when the page was shown, and
  // its read starts on time even while an earlier one still runs.
  private schedule(): void {
    this.clearTimer();
    if (!this.running) return;
    if (this.daily) {
      this.stopDays = followDays(() => {
        if (this.hasNews()) this.kick();
      });
    }
    if (!this.poll || this.everyMs <= 0) return;
    this.timer = setInterval(() => {
      if (!this.quiet) this.start();
      else if (this.hasNews()) this.kick();
    }, this.everyMs);
  }

  private clearTimer(): void {
    if (this.timer !== null) clearInterval(this.timer);
    if (this.tickTimer !== null) clearTimeout(this.tickTimer);
    this.timer = null;
    this.tickTimer = null;
    this.stopDays?.();
    this.stopDays = null;
  }
}

export interface RefreshOptions {
  /**
   * A read is due this long after the previous one: it is made when the page or the window
   * comes back, or on the period while shown with `poll`. 0: none.
   */
  everyMs?: number;
  /** Reads again on the period while the page is shown. For answers nothing announces, that change with time. */
  poll?: boolean;
  /** When the latest usage tick arrived (0: none yet); a newer one asks for a read. */
  tick?: number;
  /** The caller read everything itself at this time: no read is due at once. */
  startAt?: number;
  /** A tick waits one period, so a burst of them costs one read. For figures that only move with usage. */
  quiet?: boolean;
  /**
   * The reads (commands) `run` makes: news that stored data changed asks for a read when it
   * makes one of them stale. Usage news is left to the ticks when `tick` is given.
   */
  reads?: readonly string[];
}

// What a usage tick already tells the drivers that follow ticks, each in its own way.
const TICK_NEWS: readonly string[] = ['usage'];

/**
 * Calls `run` once the page is shown, then as `tick`, news of its `reads` and a new day ask,
 * only while it is shown and the window is in front of someone; it keeps no timer while
 * nothing is due. `everyMs` makes a read due for when the page or window comes back (or, with
 * `poll`, reads on it). `run` may return a promise: ticks that arrive while it runs make one
 * more read. Returns a function that asks for a read the same way a tick does.
 */
export function useRefresh(run: () => unknown, options: RefreshOptions = {}): () => void {
  const { everyMs = 0, tick = 0, startAt, quiet = false, poll = false, reads = [] } = options;
  const followsTicks = options.tick !== undefined;
  // The drivers that follow usage or have a period read today's figures, so a new day is news to them.
  const daily = followsTicks || everyMs > 0;
  const active = usePageActive();
  const attended = useWindowAttended();
  const runRef = useRef(run);
  useEffect(() => {
    runRef.current = run;
  });
  const [driver] = useState(
    () => new RefreshDriver(() => runRef.current(), everyMs, Date.now, { startAt, quiet, poll, daily }),
  );

  useEffect(() => {
    driver.setEvery(everyMs);
  }, [driver, everyMs]);
  // Before the page's own state, so a page shown in a window without the focus starts paused.
  useEffect(() => {
    driver.setAttended(attended);
  }, [driver, attended]);
  useEffect(() => {
    driver.setActive(active);
    return () => driver.stop();
  }, [driver, active]);
  useEffect(() => {
    if (tick > 0) driver.tick(tick);
  }, [driver, tick]);
  // One string, so a new array each render does not follow again.
  const readList = reads.join(' ');
  useEffect(() => {
    if (readList === '') return undefined;
    const mine = new Set(readList.split(' '));
    const ignore = followsTicks ? TICK_NEWS : [];
    driver.followNews((since) => changedSince(mine, since, ignore));
    const stop = followDataChanges(({ kinds, everything }) => {
      if (everything) return driver.news();
      for (const read of staleReads(kinds.filter((kind) => !ignore.includes(kind)))) {
        if (mine.has(read)) return driver.news();
      }
    });
    return () => {
      stop();
      driver.followNews(null);
    };
  }, [driver, readList, followsTicks]);
  return useCallback(() => driver.ask(), [driver]);
}

/**
 * The local day, as a key: the component renders again when a new day begins while its page
 * is shown, or when the page is shown on a new day. For what shows "today" even when no
 * answer changes with it.
 */
export function useDay(): string {
  const shown = usePageActive();
  const [day, setDay] = useState(() => dayOf(Date.now()));
  useEffect(() => {
    if (!shown) return undefined;
    const renew = () => setDay(dayOf(Date.now()));
    renew();
    return followDays(renew);
  }, [shown]);
  return day;
}
