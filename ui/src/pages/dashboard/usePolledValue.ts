// A figure read now and then by the page's refresh, for figures that change on their own.

import { useCallback, useEffect, useRef, useState } from 'react';

import { apiErrorToMessage } from '../../api';
import { sameValue } from '../../hooks/sameValue';

export interface PolledValue<T> {
  value: T;
  /** The latest call's error text, cleared by the next answer. */
  error: string | null;
  /** No call has answered yet; later calls refresh in the background without showing it. */
  loading: boolean;
  /** When the value shown arrived (ms since the epoch; the same value read again keeps it); null before the first. */
  lastUpdatedAt: number | null;
}

export interface Polled<T> {
  state: PolledValue<T>;
  /** Calls `fetch`; resolves to its answer when it is the one shown, else to null. */
  read: () => Promise<T | null>;
  /** A value learnt another way, as good as an answer now: calls already on their way no longer count. */
  offer: (value: T) => void;
}

/**
 * Only the answer of the latest call (or offer) counts, so a slow answer cannot overwrite a
 * newer one. An empty answer (null) changes nothing; 0 is a value. A call that changes
 * nothing renders nothing: the figure is read again while the page sits idle.
 */
export function usePolledValue<T>(fetch: () => Promise<T | null | undefined>, initial: T): Polled<T> {
  const [state, setState] = useState<PolledValue<T>>({
    value: initial,
    error: null,
    loading: true,
    lastUpdatedAt: null,
  });
  // What is shown, to decide before calling the setter: an updater that returns the same
  // state still runs the component once.
  const shown = useRef(state);
  const show = useCallback((next: (s: PolledValue<T>) => PolledValue<T>) => {
    const value = next(shown.current);
    if (value === shown.current) return;
    shown.current = value;
    setState(value);
  }, []);
  // The latest function is used without a new `read`.
  const fetchRef = useRef(fetch);
  useEffect(() => {
    fetchRef.current = fetch;
  });

  const alive = useRef(true);
  const latest = useRef(0);
  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);

  const take = useCallback(
    (answer: T) =>
      show((s) =>
        !s.loading && s.error === null && s.lastUpdatedAt !== null && sameValue(s.value, answer)
          ? s
          : { value: answer, error: null, loading: false, lastUpdatedAt: Date.now() },
      ),
    [show],
  );

  const read = useCallback(() => {
    const call = ++latest.current;
    const current = () => alive.current && call === latest.current;
    let pending: Promise<T | null | undefined>;
    try {
      pending = Promise.resolve(fetchRef.current());
    } catch (error) {
      pending = Promise.reject(error);
    }
    return pending.then(
      (answer) => {
        if (!current()) return null;
        if (answer === null || answer === undefined) {
          show((s) => (s.loading ? { ...s, loading: false } : s));
          return null;
        }
        take(answer);
        return answer;
      },
      (error: unknown) => {
        if (!current()) return null;
        const message = apiErrorToMessage(error);
        show((s) => (!s.loading && s.error === message ? s : { ...s, error: message, loading: false }));
        return null;
      },
    );
  }, [show, take]);

  const offer = useCallback(
    (value: T) => {
      latest.current += 1;
      if (alive.current) take(value);
    },
    [take],
  );

  return { state, read, offer };
}
