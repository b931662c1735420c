// What the first screen shows: Today, or on a first run the welcome over it. The splash
// stays until that is settled, so a first run never glimpses Today before the welcome; a
// returning start knows it from local storage and does not wait for the backend.

import type { ComponentType } from 'react';

import { onboardingKnownDone, useOnboarding, type OnboardingState } from '../stores/onboarding';
import { withUserMotion } from './pages';

/** The longest the splash waits on the welcome's entrance once it is committed. */
export const WELCOME_ENTRANCE_WAIT_MS = 1000;

let welcomeShown: () => void = () => {};
const welcome = new Promise<void>((resolve) => {
  welcomeShown = resolve;
});

let welcomeLoad: Promise<ComponentType> | null = null;

/** The first-run flow's code and the motion rule it runs under, asked for once; a failed load is asked for again. */
export function loadWelcome(): Promise<ComponentType> {
  if (welcomeLoad) return welcomeLoad;
  const load = withUserMotion(import('../pages/Onboarding').then((m) => m.Onboarding));
  welcomeLoad = load;
  load.then(
    // Marked the way React's `use` reads a settled promise, so that it does not suspend on it.
    (Page) => Object.assign(load, { status: 'fulfilled', value: Page }),
    () => {
      if (welcomeLoad === load) welcomeLoad = null;
    },
  );
  return load;
}

/**
 * The welcome overlay is committed as `root`: the first screen is settled once its
 * entrance has played, as the splash must not fade out over a half-transparent welcome.
 * A welcome that stands opaque at once (no entrance) settles it at once.
 */
export function welcomeCommitted(root: Element | null): void {
  const entrance = root && typeof root.getAnimations === 'function' ? root.getAnimations() : [];
  if (entrance.length === 0) {
    welcomeShown();
    return;
  }
  const played = Promise.all(entrance.map((a) => a.finished.catch(() => undefined)));
  const bound = new Promise((resolve) => window.setTimeout(resolve, WELCOME_ENTRANCE_WAIT_MS));
  void Promise.race([played, bound]).then(welcomeShown);
}

/** Resolves once the first screen is settled; Today's own content is the caller's to wait for. */
export function firstScreenSettled(): Promise<void> {
  if (onboardingKnownDone()) return Promise.resolve();
  return new Promise((resolve) => {
    const decide = (state: OnboardingState): boolean => {
      if (!state.hydrated) return false;
      if (state.completed) resolve();
      else void welcome.then(resolve);
      return true;
    };
    if (decide(useOnboarding.getState())) return;
    const stop = useOnboarding.subscribe((state) => {
      if (decide(state)) stop();
    });
  });
}
