// "Count time only while I'm at the computer" and its away threshold: read once on mount, then
// changed optimistically and put back when the backend refuses. The backend follows every write
// at once.

import { useCallback, useEffect, useRef, useState } from 'react';

import { apiErrorToMessage, getSetting, setSetting } from '../../api';
import { toast } from '../../stores/toasts';

export const AWAY_AFTER_DEFAULT = 3;
export const AWAY_AFTER_MIN = 1;
export const AWAY_AFTER_MAX = 60;

const ONLY_PRESENT_KEY = 'count_only_present';
const AWAY_AFTER_KEY = 'away_after_minutes';

/** A stored threshold as the backend reads it: a whole number brought inside 1–60, else the default. */
export function storedAwayAfter(text: string | null | undefined): number {
  if (text === null || text === undefined || !/^-?\d+$/.test(text)) return AWAY_AFTER_DEFAULT;
  return Math.min(AWAY_AFTER_MAX, Math.max(AWAY_AFTER_MIN, Number(text)));
}

export interface PresenceSetting {
  countOnlyPresent: boolean;
  awayAfterMinutes: number;
  toggleCountOnlyPresent(): Promise<void>;
  chooseAwayAfter(minutes: number): Promise<void>;
}

export function usePresenceSetting(): PresenceSetting {
  const [countOnlyPresent, setOnly] = useState(true);
  const [awayAfterMinutes, setAwayAfter] = useState(AWAY_AFTER_DEFAULT);
  const onlyRef = useRef(true);
  const awayRef = useRef(AWAY_AFTER_DEFAULT);

  const showOnly = useCallback((on: boolean) => {
    onlyRef.current = on;
    setOnly(on);
  }, []);
  const showAwayAfter = useCallback((minutes: number) => {
    awayRef.current = minutes;
    setAwayAfter(minutes);
  }, []);

  useEffect(() => {
    let alive = true;
    Promise.all([getSetting(ONLY_PRESENT_KEY), getSetting(AWAY_AFTER_KEY)]).then(
      ([only, after]) => {
        if (!alive) return;
        showOnly(only !== 'false');
        showAwayAfter(storedAwayAfter(after));
      },
      () => {},
    );
    return () => {
      alive = false;
    };
  }, [showOnly, showAwayAfter]);

  const toggleCountOnlyPresent = async () => {
    const previous = onlyRef.current;
    const next = !previous;
    showOnly(next);
    try {
      await setSetting(ONLY_PRESENT_KEY, next ? 'true' : 'false');
    } catch (error) {
      if (onlyRef.current === next) showOnly(previous);
      toast.error('Could not change what counts as screen time', apiErrorToMessage(error));
    }
  };

  const chooseAwayAfter = async (minutes: number) => {
    if (!Number.isInteger(minutes) || minutes < AWAY_AFTER_MIN || minutes > AWAY_AFTER_MAX) return;
    const previous = awayRef.current;
    if (minutes === previous) return;
    showAwayAfter(minutes);
    try {
      await setSetting(AWAY_AFTER_KEY, String(minutes));
    } catch (error) {
      if (awayRef.current === minutes) showAwayAfter(previous);
      toast.error('Could not change when you count as away', apiErrorToMessage(error));
    }
  };

  return { countOnlyPresent, awayAfterMinutes, toggleCountOnlyPresent, chooseAwayAfter };
}
