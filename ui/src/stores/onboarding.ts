// The first-run flow's progress and the user's name, kept in backend settings.

import { create } from 'zustand';

import { getSetting, setSetting } from '../api';

export const ONBOARDING_STEPS = ['welcome', 'import', 'name', 'extension'] as const;

/** A finished or skipped flow has the step "done". */
export type OnboardingStep = (typeof ONBOARDING_STEPS)[number] | 'done';

export interface OnboardingState {
  name: string;
  completed: boolean;
  step: OnboardingStep;
  hydrated: boolean;
  hydrate(): Promise<void>;
  setStep(step: OnboardingStep): Promise<void>;
  next(): Promise<void>;
  /** Rejects with the backend's error when the name could not be stored. */
  setName(name: string): Promise<void>;
  finish(): Promise<void>;
  skip(): Promise<void>;
  /** Back to the first step, keeping the name. Rejects with the backend's error when the reset could not be stored. */
  reset(): Promise<void>;
}

/**
 * Local storage's copy of "the first-run flow is finished", for the boot page, which must
 * decide between Today and the welcome before the backend can answer. Factory reset drops
 * it with the page's other keys; absent, the boot waits for the backend.
 */
export const ONBOARDING_DONE_STORAGE_KEY = 'quorvel.onboarding-done';

export function onboardingKnownDone(): boolean {
  try {
    return localStorage.getItem(ONBOARDING_DONE_STORAGE_KEY) === 'true';
  } catch {
    return false;
  }
}

/** Whether the welcome is or may be over the window: a flow not finished, or not yet known to be finished. */
export const welcomeMayCover = (s: OnboardingState): boolean => !s.completed && (s.hydrated || !onboardingKnownDone());

function mirrorCompleted(completed: boolean): void {
  try {
    if (completed) localStorage.setItem(ONBOARDING_DONE_STORAGE_KEY, 'true');
    else localStorage.removeItem(ONBOARDING_DONE_STORAGE_KEY);
  } catch {
    // Storage unavailable: each start waits for the backend's answer, nothing worse.
  }
}

const KEY_COMPLETED = 'onboarding_completed';
const KEY_NAME = 'user_name';
const KEY_STEP = 'onboarding_step';

// Guards against a double click skipping a step.
const NEXT_GUARD_MS = 220;
let nextAllowedAt = 0;

/** True while a move made less than 220 ms ago still blocks the next one. */
export function isNavigationGuardOn(now = Date.now()): boolean {
  return now < nextAllowedAt;
}

/** Blocks moves for the next 220 ms; the overlay calls it when it moves by itself. */
export function armNavigationGuard(now = Date.now()): void {
  nextAllowedAt = now + NEXT_GUARD_MS;
}

async function readSetting(key: string, fallback: string): Promise<string> {
  try {
    return (await getSetting(key)) ?? fallback;
  } catch {
    return fallback;
  }
}

async function writeSetting(key: string, value: string): Promise<void> {
  try {
    await setSetting(key, value);
  } catch {
    // Page and stored state may differ until the next hydration.
  }
}

export const useOnboarding = create<OnboardingState>()((set, get) => {
  const complete = async () => {
    set({ completed: true, step: 'done' });
    mirrorCompleted(true);
    await writeSetting(KEY_COMPLETED, 'true');
    await writeSetting(KEY_STEP, 'done');
  };

  return {
    name: '',
    completed: false,
    step: 'welcome',
    hydrated: false,

    async hydrate() {
      const [completed, name, step] = await Promise.all([
        readSetting(KEY_COMPLETED, 'false'),
        readSetting(KEY_NAME, ''),
        readSetting(KEY_STEP, 'welcome'),
      ]);
      set({ completed: completed === 'true', name, step: (step || 'welcome') as OnboardingStep, hydrated: true });
      mirrorCompleted(completed === 'true');
    },

    async setStep(step) {
      set({ step });
      await writeSetting(KEY_STEP, step);
    },

    async next() {
      const now = Date.now();
      if (isNavigationGuardOn(now)) return;
      const index = ONBOARDING_STEPS.indexOf(get().step as (typeof ONBOARDING_STEPS)[number]);
      const following = index < 0 ? undefined : ONBOARDING_STEPS[index + 1];
      if (following === undefined) return;
      armNavigationGuard(now);
      await get().setStep(following);
    },

    async setName(name) {
      const previous = get().name;
      set({ name });
      try {
        await setSetting(KEY_NAME, name);
      } catch (error) {
        // Only undo our own change: a newer name typed meanwhile stays.
        if (get().name === name) set({ name: previous });
        throw error;
      }
    },

    finish: complete,
    skip: complete,

    async reset() {
      const { name, completed, step } = get();
      // The stored name stays, so the name step offers it again instead of an empty field.
      set({ completed: false, step: 'welcome', hydrated: true });
      mirrorCompleted(false);
      try {
        // The step first: a refused second write then leaves the stored flow finished.
        await setSetting(KEY_STEP, 'welcome');
        await setSetting(KEY_COMPLETED, 'false');
      } catch (error) {
        set({ name, completed, step });
        mirrorCompleted(completed);
        await writeSetting(KEY_STEP, step);
        throw error;
      }
    },
  };
});
