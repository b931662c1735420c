// Start-up order: the first page's module is asked for beside the main bundle (and the
// welcome's, when no stored answer says the first run is over), the shell's first render
// already holds that page, the splash goes one frame after that render (on a first run, once
// the welcome lies over it), and the other pages load only once the splash is gone and the
// browser is idle.

import { StrictMode, useEffect, type ReactNode } from 'react';
import { createRoot } from 'react-dom/client';

import { onboardingKnownDone } from '../stores/onboarding';
import { usePage } from '../stores/page';
import { FIRST_CONTENT_EVENT, SPLASH_GONE_EVENT, splashShown } from '../theme/theme';
import { firstScreenSettled, loadWelcome } from './firstScreen';
import { preloadPage, preloadRestWhenIdle } from './pages';

/** The longest the first render waits for the first page's module; the page retries a lost one itself. */
export const FIRST_PAGE_WAIT_MS = 1500;

function Committed({ onCommit, children }: { onCommit: () => void; children: ReactNode }) {
  // A parent's effect runs after all of its children have been committed.
  useEffect(onCommit, [onCommit]);
  return children;
}

function delay(ms: number): Promise<void> {
  return new Promise((resolve) => window.setTimeout(resolve, ms));
}

/** Renders `app` into `container` once the first page is at hand; resolves after the render is scheduled. */
export async function bootApp(container: HTMLElement, app: ReactNode): Promise<void> {
  const first = usePage.getState().page;
  // No stored answer: a first run, most likely, whose welcome is wanted as soon as the
  // backend confirms it. The root asks for it again when it does; a failed load is retried there.
  if (!onboardingKnownDone()) void loadWelcome().catch(() => {});
  await Promise.race([preloadPage(first), delay(FIRST_PAGE_WAIT_MS)]);

  let committed = false;
  const onCommit = () => {
    // Strict mode runs effects twice in development.
    if (committed) return;
    committed = true;
    void firstScreenSettled().then(() => {
      // Nothing else is fetched while the first screen is still being uncovered.
      const rest = () => preloadRestWhenIdle(first);
      if (splashShown()) window.addEventListener(SPLASH_GONE_EVENT, rest, { once: true });
      window.dispatchEvent(new Event(FIRST_CONTENT_EVENT));
      if (!splashShown()) rest();
    });
  };
  createRoot(container).render(
    <StrictMode>
      <Committed onCommit={onCommit}>{app}</Committed>
    </StrictMode>,
  );
}
