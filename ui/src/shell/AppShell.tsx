// The frame around the pages: sidebar and breadcrumb bar, or the bare page area during a session.

import { useCallback, useEffect, useState, type ReactNode } from 'react';

import { joinedFetch, listFocusProfiles, type FocusProfile } from '../api';
import { useRefresh } from '../hooks/useRefresh';
import { useWindowIdle } from '../hooks/useWindowIdle';
import { FOCUS_DURATION_CHANGED_EVENT, getDefaultFocusMinutes } from '../stores/focusPresets';
import { useFocusSession } from '../stores/focusSession';
import { usePage } from '../stores/page';
import { PAGES } from './pages';
import { Sidebar } from './Sidebar';

import './AppShell.css';

export const SIDEBAR_COLLAPSED_KEY = 'quorvel:sidebar-collapsed';

/** Below this window width the sidebar stands as its rail: the pages need the room. */
export const NARROW_WINDOW_PX = 900;

const isNarrow = () => window.innerWidth < NARROW_WINDOW_PX;

// True while the window is narrow, following its resizes.
function useNarrowWindow(): boolean {
  const [narrow, setNarrow] = useState(isNarrow);
  useEffect(() => {
    const onResize = () => setNarrow(isNarrow());
    window.addEventListener('resize', onResize);
    return () => window.removeEventListener('resize', onResize);
  }, []);
  return narrow;
}

function readCollapsed(): boolean {
  try {
    return localStorage.getItem(SIDEBAR_COLLAPSED_KEY) === 'true';
  } catch {
    return false;
  }
}

function writeCollapsed(collapsed: boolean): void {
  try {
    localStorage.setItem(SIDEBAR_COLLAPSED_KEY, collapsed ? 'true' : 'false');
  } catch {
    // Not worth bothering anyone: the sidebar just opens expanded next time.
  }
}

function isTextEntry(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  if (target instanceof HTMLInputElement || target instanceof HTMLTextAreaElement) return true;
  return target.isContentEditable || target.closest('[contenteditable]:not([contenteditable="false"])') !== null;
}

export function AppShell({ children }: { children?: ReactNode }) {
  const active = useFocusSession((s) => s.active);
  const page = usePage((s) => s.page);

  useWindowIdle();
  const [storedCollapsed, setCollapsed] = useState(readCollapsed);
  const narrow = useNarrowWindow();
  // Opened by hand in a narrow window: for as long as it stays narrow, never stored.
  const [openedNarrow, setOpenedNarrow] = useState(false);
  useEffect(() => {
    if (!narrow) setOpenedNarrow(false);
  }, [narrow]);
  const collapsed = narrow ? !openedNarrow : storedCollapsed;
  // Opened over the page there, it goes back to the rail once a page is picked.
  useEffect(() => {
    setOpenedNarrow(false);
  }, [page]);
  const [firstProfile, setFirstProfile] = useState<FocusProfile | null>(null);
  const [defaultMinutes, setDefaultMinutes] = useState(getDefaultFocusMinutes);

  const toggleCollapsed = useCallback(() => {
    if (isNarrow()) {
      setOpenedNarrow((was) => !was);
      return;
    }
    setCollapsed((was) => {
      writeCollapsed(!was);
      return !was;
    });
  }, []);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (!(e.ctrlKey || e.metaKey) || e.key.toLowerCase() !== 'b') return;
      if (isTextEntry(e.target)) return;
      e.preventDefault();
      toggleCollapsed();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [toggleCollapsed]);

  // The sidebar's quick start offers the first profile; news of a saved one lists again.
  // Joined, so that the profiles editor's read of the same news is the same request.
  const listProfiles = useCallback(
    () =>
      joinedFetch('list_focus_profiles', listFocusProfiles).then(
        (profiles) => setFirstProfile(profiles?.[0] ?? null),
        (error: unknown) => {
          // A failed read after the first keeps the profile already offered.
          console.error('[sidebar] profiles list failed:', error);
        },
      ),
    [],
  );
  useRefresh(listProfiles, { reads: ['list_focus_profiles'] });

  useEffect(() => {
    const onChanged = (e: Event) => {
      const minutes = (e as CustomEvent<{ minutes?: unknown } | null>).detail?.minutes;
      if (typeof minutes === 'number' && Number.isFinite(minutes) && minutes !== 0) setDefaultMinutes(minutes);
    };
    window.addEventListener(FOCUS_DURATION_CHANGED_EVENT, onChanged);
    return () => window.removeEventListener(FOCUS_DURATION_CHANGED_EVENT, onChanged);
  }, []);

  // One tree in both modes, so the page host (and every mounted page) survives a session.
  return (
    <div
      className={
        active ? 'app-shell app-shell--focus' : `app-root app-shell${narrow && openedNarrow ? ' app-shell--over' : ''}`
      }
    >
      {active ? null : (
        <Sidebar
          collapsed={collapsed}
          onToggleCollapsed={toggleCollapsed}
          firstProfile={firstProfile}
          defaultMinutes={defaultMinutes}
        />
      )}
      <div className="app-shell__column">
        {active ? null : (
          <header className="app-shell__bar">
            <nav className="app-shell__crumbs" aria-label="Breadcrumb">
              <span className="app-shell__crumb-root">Quorvel</span>
              <span className="app-shell__crumb-sep" aria-hidden="true">
                /
              </span>
              <span className="app-shell__crumb-page" aria-current="page">
                {PAGES[page].label}
              </span>
            </nav>
          </header>
        )}
        <main className="app-shell__main">{children}</main>
      </div>
    </div>
  );
}
