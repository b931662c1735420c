// A value read now and then every interval, for figures that change on their own.

import { useCallback, useEffect, useRef, useState } from 'react';

import { apiErrorToMessage } from '../../api';
import { useRefresh } from '../../hooks/useRefresh';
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

/**
 * Calls `fetch` at once and then every `intervalMs` while the page is shown. Only the answer of
 * the latest call counts, so a slow answer cannot overwrite a newer one. An empty
 * answer (null) changes nothing; 0 is a value. A call that changes nothing renders nothing:
 * the figure is polled while the page sits idle.
 */
export function usePolledValue<T>(
  fetch: () => Promise<T | null | undefined>,
  initial: T,
  intervalMs: number,
): PolledValue<T> {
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
  // The latest function is used without restarting the timer.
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

  const run = useCallback(() => {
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
        if (!current()) return;
        if (answer === null || answer === undefined) show((s) => (s.loading ? { ...s, loading: false } : s));
        else
          show((s) =>
            !s.loading && s.error === null && s.lastUpdatedAt !== null && sameValue(s.value, answer)
              ? s
              : { value: answer, error: null, loading: false, lastUpdatedAt: Date.now() },
          );
      },
      (error: unknown) => {
        if (!current()) return;
        const message = apiErrorToMessage(error);
        show((s) => (!s.loading && s.error === message ? s : { ...s, error: message, loading: false }));
      },
    );
  }, [show]);
  useRefresh(run, { everyMs: intervalMs });

  return state;
}
