// The focus lengths offered everywhere a session can start, and the user's default length.

export const FOCUS_PRESETS: readonly number[] = [5, 15, 25, 45, 60, 90];

export const DEFAULT_FOCUS_MINUTES = 25;
/** The range a default length may take; the Settings page offers any whole minute in it. */
export const MIN_FOCUS_MINUTES = 5;
export const MAX_FOCUS_MINUTES = 90;
export const DEFAULT_FOCUS_MINUTES_KEY = 'quorvel.defaultFocusMinutes';
export const FOCUS_DURATION_CHANGED_EVENT = 'quorvel:focus-duration-changed';

export interface FocusPreset {
  minutes: number;
  name: string;
  hint: string;
  sessionLabel: string;
}

const PRESETS: Record<number, Omit<FocusPreset, 'minutes' | 'sessionLabel'>> = {
  5: { name: 'Quick reset', hint: 'A two-song breath' },
  15: { name: 'Coffee break', hint: 'One task, head down' },
  25: { name: 'Classic pomodoro', hint: 'The well-known one' },
  45: { name: 'Deep work', hint: 'Get into the flow' },
  60: { name: 'Long focus', hint: 'An hour of real work' },
  90: { name: 'Flow state', hint: 'Until the work is done' },
};

export function isFocusPreset(minutes: number): boolean {
  return FOCUS_PRESETS.includes(minutes);
}

export function isFocusLength(minutes: number): boolean {
  return Number.isInteger(minutes) && minutes >= MIN_FOCUS_MINUTES && minutes <= MAX_FOCUS_MINUTES;
}

export function focusPreset(minutes: number): FocusPreset | undefined {
  if (!isFocusPreset(minutes)) return undefined;
  const entry = PRESETS[minutes];
  return entry && { minutes, ...entry, sessionLabel: `${minutes} min` };
}

/** A session's name for a length: the preset's label, or the same form for any other length. */
export function focusSessionLabel(minutes: number): string {
  return focusPreset(minutes)?.sessionLabel ?? `${minutes} min`;
}

export function getDefaultFocusMinutes(): number {
  try {
    const raw = window.localStorage.getItem(DEFAULT_FOCUS_MINUTES_KEY);
    if (raw === null) return DEFAULT_FOCUS_MINUTES;
    const minutes = Number.parseInt(raw, 10);
    return /^\d+$/.test(raw.trim()) && isFocusLength(minutes) ? minutes : DEFAULT_FOCUS_MINUTES;
  } catch {
    return DEFAULT_FOCUS_MINUTES;
  }
}

/** Stores the length as given and tells listeners; one outside 5..90 reads back as 25. */
export function setDefaultFocusMinutes(minutes: number): void {
  try {
    window.localStorage.setItem(DEFAULT_FOCUS_MINUTES_KEY, String(minutes));
  } catch {
    // Nothing was stored, so there is nothing to announce.
    return;
  }
  window.dispatchEvent(new CustomEvent(FOCUS_DURATION_CHANGED_EVENT, { detail: { minutes } }));
}
