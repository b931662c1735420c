// The page's one ear for news that stored data changed. The backend names the kinds and
// numbers each piece of news (data-changed {seq, kinds}). Each piece first drops what the
// cache holds of the reads it makes stale, then tells the refresh drivers, which read again
// what they show. A number skipped, or one going back (a new backend), is news missed: every
// read is stale. The same number again is a piece already taken in.

import { dropStaleReads, invalidateEveryRead, onDataChanged, staleReads, type DataChanged, type Unsubscribe } from '../api';

/** One piece of news: its kinds, or `everything` when news was missed. */
export interface News {
  kinds: readonly string[];
  everything: boolean;
}

/** Hears each piece of news, after the cache dropped what it made stale. */
export type ChangeListener = (news: News) => void;

const listeners = new Set<ChangeListener>();
let followers = 0;
let unsubscribe: (() => void) | null = null;

// The backend's last number; null before the first, after which any number is taken.
let lastSeq: number | null = null;
// The page's own count of the news taken in: drivers away meanwhile compare with it.
let taken = 0;
let everythingAt = 0;
const kindAt = new Map<string, number>();

function heard(change: Partial<DataChanged> | null | undefined): void {
  const kinds: readonly string[] = Array.isArray(change?.kinds) ? change.kinds : [];
  const seq = typeof change?.seq === 'number' ? change.seq : null;
  if (seq !== null && seq === lastSeq) return;
  // Unnumbered news cannot show what came before it: read as a gap.
  const everything = seq === null || (lastSeq !== null && seq !== lastSeq + 1);
  lastSeq = seq;
  taken += 1;
  if (everything) {
    everythingAt = taken;
    invalidateEveryRead();
  } else {
    for (const kind of kinds) kindAt.set(kind, taken);
    dropStaleReads(kinds);
  }
  const news: News = { kinds, everything };
  for (const listener of [...listeners]) {
    try {
      listener(news);
    } catch (error) {
      console.error('[changes] a listener failed:', error);
    }
  }
}

/** How many pieces of news the page has taken in so far. */
export function newsTaken(): number {
  return taken;
}

/**
 * Whether news taken in after the `since`-th made one of `reads` stale (or was missed),
 * leaving out the kinds in `ignore`.
 */
export function changedSince(reads: ReadonlySet<string>, since: number, ignore: readonly string[] = []): boolean {
  if (everythingAt > since) return true;
  for (const [kind, at] of kindAt) {
    if (at <= since || ignore.includes(kind)) continue;
    for (const read of staleReads([kind])) if (reads.has(read)) return true;
  }
  return false;
}

function subscribe(): () => void {
  let ended = false;
  let stop: Unsubscribe | null = null;
  onDataChanged(heard).then(
    (made) => {
      // Ended before the subscription was made: end it at once.
      if (ended) made();
      else stop = made;
    },
    // Outside the shell no news arrives.
    () => {},
  );
  return () => {
    ended = true;
    stop?.();
    stop = null;
  };
}

/**
 * Follows the news while anyone does: the first call subscribes, the last end stops.
 * `listener`, when given, hears every piece of news. Answers the end of this follow.
 */
export function followDataChanges(listener?: ChangeListener): () => void {
  if (listener) listeners.add(listener);
  followers += 1;
  if (followers === 1) unsubscribe = subscribe();
  let done = false;
  return () => {
    if (done) return;
    done = true;
    if (listener) listeners.delete(listener);
    followers -= 1;
    if (followers === 0) {
      unsubscribe?.();
      unsubscribe = null;
    }
  };
}
