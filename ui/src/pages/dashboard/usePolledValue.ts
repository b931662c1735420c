// A value read now and then every interval, for figures that change on their own.

import { useCallback, useEffect, useRef, useState } from 'react';

import { apiErrorToMessage } from '../../api';
import { useRefresh } from '../../hooks/useRefresh';

export interface PolledValue<T> {
  value: T;
  /** The latest call's error text, cleared by the next answer. */
  error: string | null;
  /** The latest call is running. */
  loading: boolean;
  /** When the latest value arrived (ms since the epoch); null before the first. */
  lastUpdatedAt: number | null;
}

/**
 * Calls `fetch` at once and then every `intervalMs` while the page is shown. Only the answer of
 * the latest call counts, so a slow answer cannot overwrite a newer one. An empty
 * answer (null) changes nothing; 0 is a value.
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
    setState((s) => (s.loading ? s : { ...s, loading: true }));
    let pending: Promise<T | null | undefined>;
    try {
      pending = Promise.resolve(fetchRef.current());
    } catch (error) {
      pending = Promise.reject(error);
    }
    return pending.then(
      (answer) => {
        if (!current()) return;
        if (answer === null || answer === undefined) setState((s) => ({ ...s, loading: false }));
        else setState({ value: answer, error: null, loading: false, lastUpdatedAt: Date.now() });
      },
      (error: unknown) => {
        if (current()) setState((s) => ({ ...s, error: apiErrorToMessage(error), loading: false }));
      },
    );
  }, []);
  useRefresh(run, { everyMs: intervalMs });

  return state;
}
