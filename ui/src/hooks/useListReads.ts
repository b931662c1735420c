// What a list page's reads share: one full load at mount, with "loading" until the newest has
// settled, and lists that show only the newest answer. An answer equal to the one shown leaves
// the list as it is, so a read that changes nothing renders nothing.

import { useEffect, useRef, useState } from 'react';

import { sameValue } from './sameValue';

export interface Newest<T> {
  value: T;
  /**
   * Shows what `read` answers, unless an answer read later, or a change of the page's own, has
   * been shown since it began. Rejects as `read` does, having shown nothing.
   */
  take: (read: Promise<T>) => Promise<void>;
  /** Shows the page's own change at once; reads begun before it no longer land. */
  change: (update: (held: T) => T) => void;
}

/** A value read again and again, of which only the newest answer shows. `take` and `change` never change. */
export function useNewest<T>(initial: T | (() => T)): Newest<T> {
  const [value, setValue] = useState(initial);
  // What is shown, to decide before calling the setter: an updater that returns the same
  // state may still run the component once.
  const shown = useRef(value);

  const [ops] = useState(() => {
    let issued = 0;
    let applied = 0;
    const show = (next: T) => {
      if (sameValue(shown.current, next)) return;
      shown.current = next;
      setValue(next);
    };
    return {
      take: (read: Promise<T>) => {
        const n = ++issued;
        return read.then((next) => {
          if (n < applied) return;
          applied = n;
          show(next);
        });
      },
      change: (update: (held: T) => T) => {
        applied = ++issued;
        show(update(shown.current));
      },
    };
  });

  return { value, take: ops.take, change: ops.change };
}

export interface FullLoad {
  /** From mount until the newest full load has settled. */
  loading: boolean;
  /** When the page mounted: the full load read everything then. */
  mountedAt: number;
}

/** Runs `load` once mounted (again if strict mode runs the effect twice); a later `load` is not run. */
export function useFullLoad(load: () => Promise<unknown>): FullLoad {
  const [loading, setLoading] = useState(true);
  const [mountedAt] = useState(Date.now);
  const first = useRef(load);

  useEffect(() => {
    // A load whose effect was cleaned up no longer speaks for what is shown.
    let live = true;
    setLoading(true);
    first.current()
      .catch(() => {})
      .finally(() => {
        if (live) setLoading(false);
      });
    return () => {
      live = false;
    };
  }, []);

  return { loading, mountedAt };
}
