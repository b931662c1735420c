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

export interface UsageTicks {
  /** The tick the page renders. */
  shown: UsageTickState;
  /**
   * The newest tick as it arrived, also one still kept aside: a read deciding from the
   * latest figures must not wait for the render that hands it over.
   */
  newest: { readonly current: UsageTickState };
}

/**
 * The latest tick; a hidden page, or any page of a hidden window, keeps it aside and takes it
 * up once shown, so ticks do not render it.
 */
export function useUsageTicks(): UsageTicks {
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

  return { shown: state, newest: latest };
}

/** The tick to render, for pages that only show it. */
export function useUsageTick(): UsageTickState {
  return useUsageTicks().shown;
}
