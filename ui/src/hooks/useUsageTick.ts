// The monitor's latest usage tick, for pages that show live figures.

import { useEffect, useRef, useState } from 'react';

import { onUsageTick, type UsageTick } from '../api';
import { useAppEvent } from './useAppEvent';
import { usePageActive } from './useRefresh';
import { useWindowVisible } from './windowAttention';

export interface UsageTickState {
  summary: UsageTick | null;
  /** When the latest tick arrived, ms since the epoch; 0 before the first. */
  lastEventAt: number;
}

const NONE: UsageTickState = { summary: null, lastEventAt: 0 };

/**
 * The latest tick; a hidden page, or any page of a hidden window, keeps it aside and takes it
 * up once shown, so ticks do not render it.
 */
export function useUsageTick(): UsageTickState {
  const pageShown = usePageActive();
  const windowShown = useWindowVisible();
  const active = pageShown && windowShown;
  const [state, setState] = useState<UsageTickState>(NONE);
  const latest = useRef<UsageTickState>(NONE);
  const activeRef = useRef(active);
  activeRef.current = active;

  useAppEvent(onUsageTick, (tick) => {
    latest.current = { summary: tick, lastEventAt: Date.now() };
    if (activeRef.current) setState(latest.current);
  });

  useEffect(() => {
    if (active) setState(latest.current);
  }, [active]);

  return state;
}
