import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { StrictMode } from 'react';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

import { installFakeShell, removeFakeShell, type FakeShell } from '../test/fakeShell';
import { installFocusBackend } from '../test/focusBackend';

let shell: FakeShell;

// A returning start unless `firstRun`: the flow is finished, and the page knows it before the backend answers.
async function boot({ firstRun = false } = {}) {
  shell = installFakeShell();
  if (!firstRun) localStorage.setItem('quorvel.onboarding-done', 'true');
  shell.answer = (cmd, args) => {
    if (cmd === 'list_focus_profiles') return [];
    if (cmd === 'get_setting' && args?.key === 'onboarding_completed') return String(!firstRun);
    return null;
  };
  installFocusBackend(shell);
  vi.resetModules();
  const { AppRoot, TRAY_PAUSE_FOCUS_EVENT, TRAY_START_FOCUS_EVENT } = await import('./AppRoot');
  const { useFocusSession } = await import('../stores/focusSession');
  const { usePage } = await import('../stores/page');
  const view = render(
    <StrictMode>
      <AppRoot />
    </StrictMode>,
  );
  // Both tray subscriptions are in place (strict mode's first pair is already dropped).
  const trayListeners = () =>
    [...shell.listeners.values()].filter((l) => l.event === TRAY_START_FOCUS_EVENT || l.event === TRAY_PAUSE_FOCUS_EVENT);
  await waitFor(() => expect(trayListeners().length).toBe(2));
  // The Today page's module is large for jsdom to load the first time.
  await screen.findByTestId('page-dashboard', {}, { timeout: 10_000 });
  const { useOnboarding } = await import('../stores/onboarding');
  return { view, useFocusSession, useOnboarding, usePage, TRAY_PAUSE_FOCUS_EVENT, TRAY_START_FOCUS_EVENT };
}

const count = (cmd: string, key?: string) =>
  shell.calls.filter((c) => c.cmd === cmd && (key === undefined || c.args?.key === key)).length;

const ctrl = (key: string, target: Element | Window = window) => fireEvent.keyDown(target, { key, ctrlKey: true });

// Transforming the whole interface the first time is slow in jsdom, more so on a busy machine:
// pay for it once here, outside any test's time.
beforeAll(async () => {
  await Promise.all([import('./AppRoot'), import('../pages/DashboardPage'), import('../pages/Onboarding')]);
}, 60_000);

beforeEach(() => {
  localStorage.clear();
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});

afterEach(() => {
  cleanup();
  removeFakeShell();
  localStorage.clear();
});

describe('start-up', () => {
  it('hydrates the stores, applies the theme and prefetches once, even under strict mode', async () => {
    await boot();
    await waitFor(() => expect(count('get_dnd_enabled')).toBe(1));
    expect(count('get_setting', 'onboarding_completed')).toBe(1);
    expect(count('get_setting', 'theme')).toBe(1);
    expect(count('list_focus_profiles')).toBe(1);
    // The Today page reads some of these too, through the cache the prefetch fills.
    for (const cmd of ['list_apps', 'list_blocked_websites', 'get_focus_streak']) {
      expect(count(cmd)).toBeGreaterThanOrEqual(1);
    }
    expect(count('list_schedules')).toBe(1);
    const ninetyDays = shell.calls.filter((c) => {
      if (c.cmd !== 'get_daily_foreground_seconds') return false;
      const { startDate, endDate } = c.args as { startDate: string; endDate: string };
      return Math.round((Date.parse(endDate) - Date.parse(startDate)) / 86_400_000) === 89;
    });
    expect(ninetyDays).toHaveLength(1);
  });

  it('on a first run, neither Today nor the prefetch reads under the welcome; Today reads once the flow is finished', async () => {
    const { useOnboarding } = await boot({ firstRun: true });
    await screen.findByTestId('onboarding', {}, { timeout: 10_000 });
    await act(async () => {});
    for (const cmd of ['get_top_apps_today', 'get_website_suggestion', 'list_apps', 'list_schedules', 'get_focus_streak']) {
      expect([cmd, count(cmd)]).toEqual([cmd, 0]);
    }

    await act(() => useOnboarding.getState().finish());
    await waitFor(() => expect(screen.queryByTestId('onboarding')).toBeNull());
    await waitFor(() => expect(count('get_top_apps_today')).toBe(1));
    expect(count('get_website_suggestion')).toBe(1);
    expect(count('list_schedules')).toBe(1);
    expect(localStorage.getItem('quorvel.onboarding-done')).toBe('true');
  });

  it('blocks the context menu everywhere', async () => {
    await boot();
    expect(fireEvent.contextMenu(screen.getByTestId('page-dashboard'))).toBe(false);
  });
});

describe('keyboard shortcuts', () => {
  it.each([
    ['Ctrl+F', { key: 'f', ctrlKey: true }],
    ['Meta+Shift+F', { key: 'F', metaKey: true, shiftKey: true }],
  ])('%s starts a session of the default length and keeps the find bar away', async (_case, keys) => {
    localStorage.setItem('quorvel.defaultFocusMinutes', '15');
    const { useFocusSession } = await boot();

    expect(fireEvent.keyDown(window, keys)).toBe(false);
    await waitFor(() => expect(useFocusSession.getState().active).toBe(true));
    const s = useFocusSession.getState();
    expect([s.active, s.durationSeconds, s.sessionType, s.phase]).toEqual([true, 900, '15 min', null]);
  });

  it('Ctrl+F while a session runs changes nothing and still keeps the find bar away', async () => {
    const { useFocusSession } = await boot();
    await act(() => useFocusSession.getState().start(3000, 'Mine'));
    const before = useFocusSession.getState();

    expect(ctrl('f')).toBe(false);
    await act(async () => {});
    const after = useFocusSession.getState();
    expect([after.startedAt, after.durationSeconds, after.sessionType]).toEqual([
      before.startedAt,
      3000,
      'Mine',
    ]);
    expect(count('start_focus_timer')).toBe(1);
  });

  it('inside a text field Ctrl+B types on while Ctrl+/ and Ctrl+F still act', async () => {
    const { useFocusSession } = await boot();
    const field = document.createElement('input');
    document.body.appendChild(field);
    field.focus();

    expect(ctrl('b', field)).toBe(true);
    expect(screen.getByRole('button', { name: 'Collapse sidebar' })).toBeTruthy();

    expect(ctrl('/', field)).toBe(false);
    expect(await screen.findByRole('dialog', { name: 'Keyboard shortcuts' })).toBeTruthy();

    expect(ctrl('f', field)).toBe(false);
    await waitFor(() => expect(useFocusSession.getState().active).toBe(true));
    field.remove();
  });

  it('Ctrl+Q, also inside a text field, asks before quitting and quits only once confirmed', async () => {
    await boot();
    const field = document.createElement('input');
    document.body.appendChild(field);
    field.focus();

    expect(ctrl('q', field)).toBe(false);
    await screen.findByRole('dialog', { name: 'Quit Quorvel?' });
    fireEvent.click(screen.getByRole('button', { name: 'Keep running' }));
    await waitFor(() => expect(screen.queryByRole('dialog', { name: 'Quit Quorvel?' })).toBeNull());
    expect(count('quit_app')).toBe(0);

    expect(ctrl('Q', field)).toBe(false);
    fireEvent.click(await screen.findByTestId('quit-confirm'));
    await waitFor(() => expect(count('quit_app')).toBe(1));
    field.remove();
  });
});

describe('focus overlay', () => {
  it('appears while a session runs and Escape ends it, unless the shortcuts dialog takes the Escape', async () => {
    const { useFocusSession } = await boot();
    expect(screen.queryByRole('timer')).toBeNull();

    ctrl('f');
    expect((await screen.findByRole('timer')).textContent).toBe('25:00');

    ctrl('/');
    await screen.findByRole('dialog', { name: 'Keyboard shortcuts' });
    fireEvent.keyDown(document.body, { key: 'Escape' });
    await waitFor(() => expect(screen.queryByRole('dialog', { name: 'Keyboard shortcuts' })).toBeNull());
    expect(useFocusSession.getState().active).toBe(true);

    await act(async () => {
      fireEvent.keyDown(document.body, { key: 'Escape' });
    });
    // A session under two minutes (as the backend counts) asks first.
    expect(useFocusSession.getState().active).toBe(true);
    fireEvent.click(await screen.findByRole('button', { name: 'End it' }));
    await waitFor(() => expect(useFocusSession.getState().active).toBe(false));
    await waitFor(() => expect(screen.queryByRole('timer')).toBeNull());
    expect(screen.getByRole('complementary', { name: 'Primary navigation' })).toBeTruthy();
  });
});

describe('the daily-limit prompts', () => {
  const SOFT = 'quorvel://soft-block-fired';
  const hit = { app_id: 7, bundle_id: '/usr/bin/gimp', seconds_used: 1860, limit_minutes: 30, display_name: 'GIMP' };

  it('listen once from the start and answer on another page, Today never opened', async () => {
    shell = installFakeShell();
    shell.answer = (cmd) => (cmd === 'list_focus_profiles' ? [] : null);
    vi.resetModules();
    const { AppRoot } = await import('./AppRoot');
    const { usePage } = await import('../stores/page');
    usePage.getState().setPage('settings');
    render(
      <StrictMode>
        <AppRoot />
      </StrictMode>,
    );
    const listening = () => [...shell.listeners.values()].filter((l) => l.event === SOFT).length;
    await waitFor(() => expect(listening()).toBe(1));

    act(() => shell.emit(SOFT, hit));
    const dialog = await screen.findByRole('dialog', { name: 'Daily limit reached' });
    expect(dialog.textContent).toContain('of your 30-min limit on GIMP today');
    expect(shell.calls.filter((c) => c.cmd === 'focus_main_window')).toHaveLength(1);
    expect(screen.queryByTestId('page-dashboard')).toBeNull();
  });
});

describe('tray events', () => {
  it('start switches to Today and starts the default session; again while it runs, nothing changes', async () => {
    const app = await boot();
    act(() => app.usePage.getState().setPage('settings'));

    act(() => shell.emit(app.TRAY_START_FOCUS_EVENT, null));
    expect(app.usePage.getState().page).toBe('dashboard');
    await waitFor(() => expect(app.useFocusSession.getState().active).toBe(true));
    const first = app.useFocusSession.getState();
    expect([first.active, first.durationSeconds, first.sessionType]).toEqual([true, 1500, '25 min']);

    act(() => app.usePage.getState().setPage('settings'));
    act(() => shell.emit(app.TRAY_START_FOCUS_EVENT, null));
    expect(app.usePage.getState().page).toBe('settings');
    expect(app.useFocusSession.getState().startedAt).toBe(first.startedAt);
  });

  it('pause pauses the running session', async () => {
    const app = await boot();
    await act(() => app.useFocusSession.getState().start(1500));
    act(() => shell.emit(app.TRAY_PAUSE_FOCUS_EVENT, null));
    await waitFor(() => expect(app.useFocusSession.getState().pausedAt).not.toBeNull());
  });

  it('drops both subscriptions when the root unmounts', async () => {
    const app = await boot();
    app.view.unmount();
    expect(shell.listeners.size).toBe(0);
  });
});

describe('pages asked for by the desktop (a quorvel:// link)', () => {
  const ask = (page: unknown) => {
    (window as Window & { __quorvelOpenPage?: unknown }).__quorvelOpenPage = page;
    window.dispatchEvent(new CustomEvent('quorvel-open-page', { detail: page }));
  };

  it('shows a page the window has, and nothing changes for an id it has not', async () => {
    const app = await boot();
    act(() => ask('websites'));
    expect(app.usePage.getState().page).toBe('websites');
    for (const odd of ['nowhere', '__proto__', 42, null]) {
      act(() => ask(odd));
      expect(app.usePage.getState().page).toBe('websites');
    }
  });

  it('takes a page asked for before the window had mounted', async () => {
    (window as Window & { __quorvelOpenPage?: unknown }).__quorvelOpenPage = 'settings';
    const app = await boot();
    expect(app.usePage.getState().page).toBe('settings');
    expect((window as Window & { __quorvelOpenPage?: unknown }).__quorvelOpenPage).toBeUndefined();
  });
});
