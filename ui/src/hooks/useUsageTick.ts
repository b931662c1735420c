// The monitor's latest usage tick, for pages that show live figures.

import { useEffect, useState } from 'react';

import { onUsageTick, type UsageTick, type Unsubscribe } from '../api';

export interface UsageTickState {
  summary: UsageTick | null;
  /** When the latest tick arrived, ms since the epoch; 0 before the first. */
  lastEventAt: number;
}

export function useUsageTick(): UsageTickState {
  const [state, setState] = useState<UsageTickState>({ summary: null, lastEventAt: 0 });

  useEffect(() => {
    let mounted = true;
    let unsubscribe: Unsubscribe | null = null;
    onUsageTick((tick) => {
      if (mounted) setState({ summary: tick, lastEventAt: Date.now() });
    }).then(
      (stop) => {
        // The subscription may only complete after unmount; drop it then.
        if (mounted) unsubscribe = stop;
        else stop();
      },
      // Outside the shell there are no events to hear.
      () => {},
    );
    return () => {
      mounted = false;
      unsubscribe?.();
    };
  }, []);

  return state;
}
