// The monitor's latest usage tick, for pages that show live figures.

import { useState } from 'react';

import { onUsageTick, type UsageTick } from '../api';
import { useAppEvent } from './useAppEvent';

export interface UsageTickState {
  summary: UsageTick | null;
  /** When the latest tick arrived, ms since the epoch; 0 before the first. */
  lastEventAt: number;
}

export function useUsageTick(): UsageTickState {
  const [state, setState] = useState<UsageTickState>({ summary: null, lastEventAt: 0 });
  useAppEvent(onUsageTick, (tick) => setState({ summary: tick, lastEventAt: Date.now() }));
  return state;
}
