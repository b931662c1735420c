// The page's one ear for news that stored data changed. The backend names the kinds
// (data-changed); a blocklist change or a temporary unblock also comes on its own event at
// once. Each piece of news first drops what the cache holds of the reads it makes stale,
// then tells the refresh drivers, which read again what they show.

import { dropStaleReads, onBlocklistChanged, onDataChanged, type Unsubscribe } from '../api';

/** Hears the kinds that changed, after the cache dropped what they made stale. */
export type ChangeListener = (kinds: readonly string[]) => void;

const listeners = new Set<ChangeListener>();
let followers = 0;
let unsubscribe: (() => void) | null = null;

function heard(kinds: readonly string[]): void {
  dropStaleReads(kinds);
  for (const listener of [...listeners]) {
    try {
      listener(kinds);
    } catch (error) {
      console.error('[changes] a listener failed:', error);
    }
  }
}

function subscribe(): () => void {
  let ended = false;
  const stops: Unsubscribe[] = [];
  const keep = (pending: Promise<Unsubscribe>) =>
    pending.then(
      (stop) => {
        // Ended before the subscription was made: end it at once.
        if (ended) stop();
        else stops.push(stop);
      },
      // Outside the shell no news arrives.
      () => {},
    );
  void keep(onDataChanged((change) => heard(Array.isArray(change?.kinds) ? change.kinds : [])));
  void keep(onBlocklistChanged(() => heard(['blocklist'])));
  return () => {
    ended = true;
    for (const stop of stops.splice(0)) stop();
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
