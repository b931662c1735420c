// Hears an app-wide event for as long as the component is mounted.

import { useEffect, useRef } from 'react';

import type { Unsubscribe } from '../api';

/** One of the API layer's subscriptions (onUsageTick and the like); keep it stable across renders. */
export type Subscribe<T> = (callback: (payload: T) => void) => Promise<Unsubscribe>;

export function useAppEvent<T>(subscribe: Subscribe<T>, handler: (payload: T) => void): void {
  // The latest handler, so a new one each render does not subscribe again.
  const handlerRef = useRef(handler);
  useEffect(() => {
    handlerRef.current = handler;
  });

  useEffect(() => {
    let mounted = true;
    let stop: Unsubscribe | null = null;
    subscribe((payload) => {
      if (mounted) handlerRef.current(payload);
    }).then(
      (unsubscribe) => {
        // The subscription may complete only after unmount: end it at once then.
        if (mounted) stop = unsubscribe;
        else unsubscribe();
      },
      // Outside the shell no event arrives.
      () => {},
    );
    return () => {
      mounted = false;
      stop?.();
    };
  }, [subscribe]);
}
