// The root: starts the stores and the theme, owns the global shortcuts, the tray's focus
// events and the news of stored changes, and stacks the shell, the focus overlay and the
// app-wide layers (the daily limit prompts among them, listening from the start whichever
// page is shown).

import { lazy, Suspense, use, useEffect, useRef, useState } from 'react';

import { listenEvent } from '../api';
import { type Subscribe, useAppEvent } from '../hooks/useAppEvent';
import { followDataChanges } from '../hooks/dataChanges';
import { LimitPrompts } from '../overlays/LimitPrompts';
// The focus-session store already needs the do-not-disturb store, so it is in the main chunk anyway.
import { useDnd } from '../stores/dnd';
import { focusSessionLabel, getDefaultFocusMinutes } from '../stores/focusPresets';
import { useFocusSession } from '../stores/focusSession';
import { useOnboarding, welcomeMayCover } from '../stores/onboarding';
import { usePage, type PageId } from '../stores/page';
import { initTheme } from '../theme/theme';
import { AppShell } from './AppShell';
import { ErrorBoundary } from './ErrorBoundary';
import { loadWelcome, welcomeCommitted } from './firstScreen';
import { PageHost } from './PageHost';
import { PAGE_IDS } from './pages';
import { prefetchBootData } from './prefetch';
import { CONFIRM_QUIT_EVENT, QuitDialog } from './QuitDialog';
import { SHOW_SHORTCUTS_EVENT, ShortcutsDialog } from './ShortcutsDialog';
import { TitleTips } from './TitleTips';
import { ToastStack } from './ToastStack';

export const TRAY_START_FOCUS_EVENT = 'quorvel://start-focus-from-tray';
export const TRAY_PAUSE_FOCUS_EVENT = 'quorvel://pause-focus-from-tray';

const FocusOverlay = lazy(() => import('../overlays/FocusOverlay').then((m) => ({ default: m.FocusOverlay })));
// Read with `use`, not `lazy`: a welcome whose code came during the boot renders in the same
// pass. Suspending, even on code at hand, shows the fallback, and React then holds the reveal
// for its fallback throttle (300 ms).
function Onboarding() {
  const Page = use(loadWelcome());
  // After the flow's own effects: its layer is in the document.
  useEffect(() => welcomeCommitted(document.querySelector('.onboarding')), []);
  return <Page />;
}

/** Starts a session of the default length unless one runs; tells whether it did. */
function startDefaultFocus(): boolean {
  const session = useFocusSession.getState();
  if (session.active) return false;
  const minutes = getDefaultFocusMinutes();
  void session.start(minutes * 60, focusSessionLabel(minutes));
  return true;
}

function startBoot(): void {
  useOnboarding
    .getState()
    .hydrate()
    .catch((error: unknown) => console.warn('[onboarding] hydrate failed:', error));
  initTheme().catch((error: unknown) => console.warn('[theme] init failed:', error));
  useDnd
    .getState()
    .hydrate()
    .catch((error: unknown) => console.warn('[dnd] hydrate failed:', error));
  useFocusSession
    .getState()
    .hydrate()
    .catch((error: unknown) => console.warn('[focus] hydrate failed:', error));
  // Nothing reads the cache under the welcome, and the history its import brings would leave
  // it stale: it is filled once the flow is finished.
  afterWelcome(prefetchBootData);
}

/** Runs `then` once no welcome covers the window: at once on a start known to be past it. */
function afterWelcome(then: () => void): void {
  if (!welcomeMayCover(useOnboarding.getState())) {
    then();
    return;
  }
  const stop = useOnboarding.subscribe((state) => {
    if (welcomeMayCover(state)) return;
    stop();
    then();
  });
}

function useGlobalKeys(): void {
  useEffect(() => {
    // Also inside text fields: these replace the web view's own find bar and have no typing meaning.
    const onKey = (e: KeyboardEvent) => {
      if (!(e.ctrlKey || e.metaKey)) return;
      if (e.key.toLowerCase() === 'f') {
        e.preventDefault();
        startDefaultFocus();
      } else if (e.key === '/') {
        e.preventDefault();
        window.dispatchEvent(new Event(SHOW_SHORTCUTS_EVENT));
      } else if (e.key.toLowerCase() === 'q') {
        e.preventDefault();
        window.dispatchEvent(new Event(CONFIRM_QUIT_EVENT));
      }
    };
    const noContextMenu = (e: Event) => e.preventDefault();
    window.addEventListener('keydown', onKey);
    window.addEventListener('contextmenu', noContextMenu);
    return () => {
      window.removeEventListener('keydown', onKey);
      window.removeEventListener('contextmenu', noContextMenu);
    };
  }, []);
}

// The tray's menu entries; outside the desktop shell there is no tray to hear from.
const onTrayStartFocus: Subscribe<unknown> = (callback) => listenEvent<unknown>(TRAY_START_FOCUS_EVENT, callback);
const onTrayPauseFocus: Subscribe<unknown> = (callback) => listenEvent<unknown>(TRAY_PAUSE_FOCUS_EVENT, callback);

function useTrayEvents(): void {
  useAppEvent(onTrayStartFocus, () => {
    if (startDefaultFocus()) usePage.getState().setPage('dashboard');
  });
  useAppEvent(onTrayPauseFocus, () => void useFocusSession.getState().pause());
}

/** The event by which the desktop shell asks for a page (a `quorvel://websites` link). */
export const OPEN_PAGE_EVENT = 'quorvel-open-page';

type WithAskedPage = Window & { __quorvelOpenPage?: unknown };

// The shell leaves the asked page on the window too, for a page that was still starting when
// it asked; an id the window has no page for changes nothing.
function useOpenPageRequests(): void {
  useEffect(() => {
    const open = () => {
      const asked = (window as WithAskedPage).__quorvelOpenPage;
      delete (window as WithAskedPage).__quorvelOpenPage;
      if (typeof asked === 'string' && (PAGE_IDS as readonly string[]).includes(asked)) {
        usePage.getState().setPage(asked as PageId);
      }
    };
    open();
    window.addEventListener(OPEN_PAGE_EVENT, open);
    return () => window.removeEventListener(OPEN_PAGE_EVENT, open);
  }, []);
}

export function AppRoot() {
  const page = usePage((s) => s.page);
  const focusActive = useFocusSession((s) => s.active);
  // Loaded with the first session and kept mounted after it, so that it can fade out.
  const [overlayWanted, setOverlayWanted] = useState(false);
  if (focusActive && !overlayWanted) setOverlayWanted(true);
  // A returning user never loads the first-run flow.
  const onboardingWanted = useOnboarding((s) => s.hydrated && !s.completed);
  // The page under the welcome reads nothing until the flow is finished, and then reads at once.
  const pagesHeld = useOnboarding(welcomeMayCover);

  // Once per page life, also under strict mode's second effect run.
  const booted = useRef(false);
  useEffect(() => {
    if (booted.current) return;
    booted.current = true;
    startBoot();
  }, []);

  useGlobalKeys();
  useTrayEvents();
  useOpenPageRequests();
  // The cache drops what a change made stale even for a page not shown yet.
  useEffect(() => followDataChanges(), []);

  return (
    <ErrorBoundary>
      <AppShell>
        <PageHost page={page} held={pagesHeld} />
      </AppShell>
      {overlayWanted && (
        <Suspense fallback={null}>
          <FocusOverlay />
        </Suspense>
      )}
      {onboardingWanted && (
        <Suspense fallback={null}>
          <Onboarding />
        </Suspense>
      )}
      <ShortcutsDialog />
      <QuitDialog />
      <LimitPrompts />
      <ToastStack />
      <TitleTips />
    </ErrorBoundary>
  );
}
