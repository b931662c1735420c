// Rewrites the hosts file from the blocklist as stored right now. A list held by a page can
// be stale (another page or the block page changed it), and an empty list after a failed
// read would unblock everything, so every block or unblock goes through here: the backend
// reads the stored list itself, and the page's news of the change is its only read.
// Also how a blocked site lifted for a while is shown: its minutes left, counting down.

import { useEffect, useState } from 'react';

import { applyStoredWebsiteBlocklist } from '../api';

/** Applies the stored blocklist's domains; rejects with the backend's error (an unreadable list applies nothing). */
export async function applyStoredBlocklist(): Promise<void> {
  await applyStoredWebsiteBlocklist();
}

/**
 * Whether a failed hosts-file write needs rights this program lacks (the backend says
 * "permission", "administrator", or the system's "Access is denied"), so the toast can say
 * how to grant them. A lock's refusal also comes as "permission denied", but no rights lift
 * it: its own text says until when, and is shown as it stands.
 */
export function needsElevation(text: string): boolean {
  return /permission|administrator|access/i.test(text) && !/ is locked until /.test(text);
}

// ---- temporary unblocks ----

/**
 * Whole minutes left of a temporary unblock that ends at `untilSeconds` (Unix seconds),
 * rounded up; 0 when there is none or it has ended.
 */
export function unblockMinutesLeft(untilSeconds: number | null | undefined, nowMs: number): number {
  if (typeof untilSeconds !== 'number') return 0;
  const left = untilSeconds * 1000 - nowMs;
  return left > 0 ? Math.ceil(left / 60000) : 0;
}

/** How a lifted block reads while it lasts. */
export const unblockedText = (minutesLeft: number): string => `Unblocked · ${minutesLeft} min left`;

/**
 * The time to show temporary unblocks at. While any of `untils` lies ahead, the caller
 * renders again whenever a minutes-left figure changes and when an unblock ends, so a
 * lifted block counts down and turns back to blocked without a read.
 */
export function useUnblockClock(untils: readonly (number | null | undefined)[]): number {
  const [, setTicks] = useState(0);
  const now = Date.now();
  const ahead = untils
    .filter((u): u is number => typeof u === 'number' && u * 1000 > now)
    .sort((a, b) => a - b)
    .join(',');
  useEffect(() => {
    if (ahead === '') return;
    const at = Date.now();
    // The next moment one figure drops by a minute (or its unblock ends).
    const wait = Math.min(...ahead.split(',').map((u) => ((Math.max(1, Number(u) * 1000 - at) - 1) % 60000) + 1));
    const timer = setTimeout(() => setTicks((n) => n + 1), wait);
    return () => clearTimeout(timer);
  }, [ahead, now]);
  return now;
}
