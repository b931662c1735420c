// The one refresh driver every page's reads go through. Pages stay mounted once visited,
// so a page's reads run only while it is the one shown: a hidden page's timer stops, and
// when it is shown again it reads once if it has missed a period or a usage tick. Usage
// ticks come in bursts; a burst costs one read, and a read started after a tick arrived
// already answers for it.

import { createContext, useCallback, useContext, useEffect, useRef, useState } from 'react';

/** Whether the page around a component is the one shown; true outside the page host. */
export const PageActiveContext = createContext(true);

export function usePageActive(): boolean {
  return useContext(PageActiveContext);
}

// A read that has not answered after this long no longer holds back the next one.
export const STALLED_AFTER_MS = 10000;

export type Clock = () => number;

export class RefreshDriver {
  private active = false;
  private lastRunAt: number;
  private latestTick = 0;
  private timer: ReturnType<typeof setInterval> | null = null;
  private inFlight = 0;
  private runs = 0;
  private again = false;
  private queued = false;
  private asked = false;

  constructor(
    private readonly run: () => unknown,
    private everyMs: number,
    private readonly clock: Clock = Date.now,
    /** When the caller last read by itself, if it did: no read is due at once. */
    startAt = -Infinity,
  ) {
    this.lastRunAt = startAt;
  }

  setActive(active: boolean): void {
    this.active = active;
    if (!active) {
      this.clearTimer();
      return;
    }
    if (this.isStale()) this.kick();
    this.schedule();
  }

  setEvery(everyMs: number): void {
    if (everyMs === this.everyMs) return;
    this.everyMs = everyMs;
    if (this.active) this.schedule();
  }

  /** A usage tick that arrived at `at` (the clock's time). */
  tick(at: number): void {
    if (at <= this.latestTick) return;
    this.latestTick = at;
    // A read started in the very same millisecond may not have seen it.
    if (this.active && at >= this.lastRunAt) this.request();
  }

  /** Something the reads depend on changed: read soon, or once shown. */
  ask(): void {
    if (this.active) this.request();
    else this.asked = true;
  }

  stop(): void {
    this.active = false;
    this.clearTimer();
  }

  private isStale(): boolean {
    if (this.asked || this.lastRunAt === -Infinity || this.latestTick >= this.lastRunAt) return true;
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
    if (!this.active) return;
    if (this.inFlight !== 0 && this.clock() - this.lastRunAt < STALLED_AFTER_MS) this.again = true;
    else this.start();
  }

  private start(): void {
    const id = ++this.runs;
    this.inFlight = id;
    this.again = false;
    this.asked = false;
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
      if (again && this.active) this.start();
    };
    Promise.resolve(result).then(settled, settled);
  }

  // The period counts from when the page was shown; a period's read starts on time even
  // while an earlier one still runs, as a poll would.
  private schedule(): void {
    this.clearTimer();
    if (!this.active || this.everyMs <= 0) return;
    this.timer = setInterval(() => this.start(), this.everyMs);
  }

  private clearTimer(): void {
    if (this.timer === null) return;
    clearInterval(this.timer);
    this.timer = null;
  }
}

export interface RefreshOptions {
  /** Reads again this long after the previous read while the page is shown; 0: no timer. */
  everyMs?: number;
  /** When the latest usage tick arrived (0: none yet); a newer one asks for a read. */
  tick?: number;
  /** The caller read everything itself at this time: no read is due at once. */
  startAt?: number;
}

/**
 * Calls `run` once the page is shown, then as `everyMs` and `tick` ask, only while it is
 * shown. `run` may return a promise: ticks that arrive while it runs make one more read.
 * Returns a function that asks for a read the same way a tick does.
 */
export function useRefresh(
  run: () => unknown,
  { everyMs = 0, tick = 0, startAt }: RefreshOptions = {},
): () => void {
  const active = usePageActive();
  const runRef = useRef(run);
  useEffect(() => {
    runRef.current = run;
  });
  const [driver] = useState(() => new RefreshDriver(() => runRef.current(), everyMs, Date.now, startAt));

  useEffect(() => {
    driver.setEvery(everyMs);
  }, [driver, everyMs]);
  useEffect(() => {
    driver.setActive(active);
    return () => driver.stop();
  }, [driver, active]);
  useEffect(() => {
    if (tick > 0) driver.tick(tick);
  }, [driver, tick]);
  return useCallback(() => driver.ask(), [driver]);
}
