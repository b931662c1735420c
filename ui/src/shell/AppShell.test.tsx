import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { useState } from 'react';
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';

import { afterEach, beforeEach, describe, expect, it, onTestFinished, vi } from 'vitest';

import type { FocusProfile } from '../api';
import { installFakeShell, removeFakeShell, type FakeShell } from '../test/fakeShell';
import { installFocusBackend } from '../test/focusBackend';

type ShellModules = {
  AppShell: typeof import('./AppShell').AppShell;
  SIDEBAR_COLLAPSED_KEY: string;
  useFocusSession: typeof import('../stores/focusSession').useFocusSession;
  usePage: typeof import('../stores/page').usePage;
  presets: typeof import('../stores/focusPresets');
};

let shell: FakeShell;

function profile(over: Partial<FocusProfile>): FocusProfile {
  return {
    id: 7,
    name: 'Writing',
    description: null,
    mode: 'deep',
    duration_minutes: 50,
    break_minutes: 10,
    cycles: 3,
    blocked_app_ids_json: '[]',
    blocked_sites_json: '[]',
    apply_blocks: false,
    created_at: '2026-01-01T00:00:00Z',
    last_used_at: null,
    ...over,
  } as FocusProfile;
}

async function load(profiles: unknown = []): Promise<ShellModules> {
  shell = installFakeShell();
  shell.answer = (cmd) => {
    if (cmd === 'list_focus_profiles') {
      if (profiles instanceof Error) throw profiles;
      return profiles;
    }
    return null;
  };
  // The session commands answer as the backend does, for the profiles listed.
  const listed = Array.isArray(profiles) ? (profiles as FocusProfile[]) : [];
  installFocusBackend(shell, Object.fromEntries(listed.map((p) => [p.id, p])));
  vi.resetModules();
  const shellModule = await import('./AppShell');
  return {
    AppShell: shellModule.AppShell,
    SIDEBAR_COLLAPSED_KEY: shellModule.SIDEBAR_COLLAPSED_KEY,
    useFocusSession: (await import('../stores/focusSession')).useFocusSession,
    usePage: (await import('../stores/page')).usePage,
    presets: await import('../stores/focusPresets'),
  };
}

async function renderShell(m: ShellModules, children: React.ReactNode = <p>page area</p>) {
  const view = render(<m.AppShell>{children}</m.AppShell>);
  await waitFor(() => expect(shell.calls.some((c) => c.cmd === 'list_focus_profiles')).toBe(true));
  await act(async () => {});
  return view;
}

const sidebar = () => screen.queryByRole('complementary', { name: 'Primary navigation' });
const isCollapsed = () => sidebar()?.getAttribute('data-collapsed') === 'true';

beforeEach(() => {
  localStorage.clear();
});

afterEach(() => {
  cleanup();
  removeFakeShell();
  localStorage.clear();
});

describe('sidebar collapsed state', () => {
  it.each([
    ['"true"', 'true', true],
    ['"false"', 'false', false],
    ['any other word', 'yes', false],
    ['a differently cased word', 'TRUE', false],
    ['no value', null, false],
  ])('stored %s gives collapsed = %s', async (_case, stored, collapsed) => {
    const m = await load();
    if (stored !== null) localStorage.setItem(m.SIDEBAR_COLLAPSED_KEY, stored);
    await renderShell(m);
    expect(isCollapsed()).toBe(collapsed);
  });

  it('starts expanded when the storage cannot be read, and survives failing writes', async () => {
    const m = await load();
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new Error('denied');
    });
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new Error('denied');
    });
    await renderShell(m);
    expect(isCollapsed()).toBe(false);
    fireEvent.click(screen.getByRole('button', { name: 'Collapse sidebar' }));
    expect(isCollapsed()).toBe(true);
  });

  it('writes every toggle, by button or by Ctrl/Meta+B in either case, and the next start reads it', async () => {
    const m = await load();
    const { unmount } = await renderShell(m);
    const key = m.SIDEBAR_COLLAPSED_KEY;

    fireEvent.click(screen.getByRole('button', { name: 'Collapse sidebar' }));
    expect(localStorage.getItem(key)).toBe('true');
    expect(screen.getByRole('button', { name: 'Expand sidebar' })).toBeTruthy();

    expect(fireEvent.keyDown(window, { key: 'b', ctrlKey: true })).toBe(false);
    expect(localStorage.getItem(key)).toBe('false');
    fireEvent.keyDown(window, { key: 'B', metaKey: true, shiftKey: true });
    expect(localStorage.getItem(key)).toBe('true');
    fireEvent.keyDown(window, { key: 'b' });
    expect(localStorage.getItem(key)).toBe('true');

    unmount();
    await renderShell(m);
    expect(isCollapsed()).toBe(true);
  });

  it.each([
    ['an input', () => document.createElement('input')],
    ['a text area', () => document.createElement('textarea')],
    [
      'inside an editable element',
      () => {
        const host = document.createElement('div');
        host.setAttribute('contenteditable', 'true');
        const inner = document.createElement('span');
        host.appendChild(inner);
        return inner;
      },
    ],
  ])('Ctrl+B typed in %s leaves the sidebar alone', async (_case, make) => {
    const m = await load();
    await renderShell(m);
    const target = make();
    const attached = target.parentElement ?? target;
    document.body.appendChild(attached);

    expect(fireEvent.keyDown(target, { key: 'b', ctrlKey: true })).toBe(true);
    expect(isCollapsed()).toBe(false);
    expect(localStorage.getItem(m.SIDEBAR_COLLAPSED_KEY)).toBeNull();
    attached.remove();
  });

  it('shows labels when expanded and moves them into tooltips when collapsed', async () => {
    const m = await load();
    await renderShell(m);
    const nav = within(sidebar()!);
    expect(nav.getByText('Insights')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Collapse sidebar' }));
    expect(nav.queryByText('Insights')).toBeNull();
    expect(nav.getByRole('button', { name: 'Insights' }).getAttribute('title')).toBe('Insights');
  });
});

describe('start-focus button', () => {
  it('without profiles offers the default length and starts a plain session with its preset label', async () => {
    const m = await load([]);
    localStorage.setItem(m.presets.DEFAULT_FOCUS_MINUTES_KEY, '45');
    await renderShell(m);

    const button = screen.getByRole('button', { name: 'Start 45-minute focus' });
    expect(screen.getByText('45-minute session. You can always come back.')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Collapse sidebar' }));
    expect(button.getAttribute('title')).toBe('Start a 45-minute focus session');
    expect(screen.queryByText(/You can always come back/)).toBeNull();

    fireEvent.click(button);
    await waitFor(() => expect(m.useFocusSession.getState().active).toBe(true));
    const s = m.useFocusSession.getState();
    expect([s.active, s.durationSeconds, s.sessionType, s.profileId]).toEqual([true, 2700, '45 min', null]);
  });

  it('with the default of 25 minutes reads "Start 25-minute focus"', async () => {
    const m = await load(null);
    await renderShell(m);
    fireEvent.click(screen.getByRole('button', { name: 'Start 25-minute focus' }));
    await waitFor(() => expect(m.useFocusSession.getState().durationSeconds).toBe(1500));
  });

  it('with profiles names the first one listed and starts it', async () => {
    const m = await load([profile({}), profile({ id: 8, name: 'Reading', duration_minutes: 20 })]);
    await renderShell(m);

    const button = screen.getByRole('button', { name: 'Start Writing' });
    expect(screen.getByText('50-minute session. You can always come back.')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Collapse sidebar' }));
    expect(button.getAttribute('title')).toBe('Start Writing (50 min)');

    fireEvent.click(button);
    // The run shows once the backend has answered.
    await waitFor(() => expect(m.useFocusSession.getState().active).toBe(true));
    const s = m.useFocusSession.getState();
    expect([s.active, s.profileId, s.phase, s.durationSeconds, s.breakSeconds, s.totalCycles, s.sessionType]).toEqual(
      [true, 7, 'focus', 3000, 600, 3, 'Deep work'],
    );
  });

  it('falls back to the default length and logs when the profiles cannot be listed', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const failure = new Error('database is locked');
    const m = await load(failure);
    await renderShell(m);
    expect(error).toHaveBeenCalledWith('[sidebar] profiles list failed:', failure);
    expect(screen.getByRole('button', { name: 'Start 25-minute focus' })).toBeTruthy();
  });

  it('follows a changed default length, ignoring an event without minutes', async () => {
    const m = await load([]);
    await renderShell(m);
    act(() => m.presets.setDefaultFocusMinutes(60));
    expect(screen.getByRole('button', { name: 'Start 60-minute focus' })).toBeTruthy();
    act(() => {
      window.dispatchEvent(new CustomEvent(m.presets.FOCUS_DURATION_CHANGED_EVENT, { detail: { minutes: 0 } }));
    });
    expect(screen.getByRole('button', { name: 'Start 60-minute focus' })).toBeTruthy();
  });

  it('lists the profiles only once, when the shell mounts', async () => {
    const m = await load([]);
    await renderShell(m);
    act(() => m.usePage.getState().setPage('apps'));
    await act(() => m.useFocusSession.getState().start(60));
    await act(() => m.useFocusSession.getState().stop());
    expect(shell.calls.filter((c) => c.cmd === 'list_focus_profiles')).toHaveLength(1);
  });
});

describe('the quick start on news of a change', () => {
  it('offers the first profile saved elsewhere, and keeps the one offered while a read fails', async () => {
    let answer: unknown = [];
    const m = await load([]);
    shell.answer = (cmd) => {
      if (cmd !== 'list_focus_profiles') return null;
      if (answer instanceof Error) throw answer;
      return answer;
    };
    await renderShell(m);
    expect(screen.getByRole('button', { name: 'Start 25-minute focus' })).toBeTruthy();
    const news = async (kinds: string[]) => {
      await act(async () => shell.emit('quorvel://data-changed', { kinds }));
      await act(async () => {});
    };

    answer = [profile({ name: 'Reading' })];
    await news(['schedules']);
    expect(shell.calls.filter((c) => c.cmd === 'list_focus_profiles')).toHaveLength(1);
    await news(['focus']);
    await waitFor(() => expect(screen.getByRole('button', { name: 'Start Reading' })).toBeTruthy());

    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    answer = new Error('database is locked');
    await news(['focus']);
    await waitFor(() => expect(error).toHaveBeenCalledWith('[sidebar] profiles list failed:', answer));
    expect(screen.getByRole('button', { name: 'Start Reading' })).toBeTruthy();
  });
});

describe('warming pages', () => {
  afterEach(() => vi.doUnmock('recharts'));

  it('hovering or focusing an entry starts loading its page, and Insights also the charts', async () => {
    const chartsLoaded = vi.fn(() => ({ default: {} }));
    vi.doMock('recharts', chartsLoaded);
    const m = await load();
    const pages = await import('./pages');
    const preload = vi.spyOn(pages, 'preloadPage');
    await renderShell(m);

    fireEvent.pointerEnter(screen.getByRole('button', { name: 'Apps' }));
    fireEvent.focus(screen.getByRole('button', { name: /Quorvel user/ }));
    expect(chartsLoaded).not.toHaveBeenCalled();
    fireEvent.pointerEnter(screen.getByRole('button', { name: 'Insights' }));
    await waitFor(() => expect(chartsLoaded).toHaveBeenCalledTimes(1));
    expect(m.usePage.getState().page).toBe('dashboard');
    expect(preload.mock.calls.map(([id]) => id)).toEqual(['apps', 'profile', 'insights']);
  });
});

describe('layout', () => {
  it('shows the current page in the breadcrumb and switches pages from the sidebar', async () => {
    const m = await load();
    await renderShell(m);
    const crumbs = screen.getByRole('navigation', { name: 'Breadcrumb' });
    expect(crumbs.textContent).toBe('Quorvel/Today');

    fireEvent.click(screen.getByRole('button', { name: 'Websites' }));
    expect(m.usePage.getState().page).toBe('websites');
    expect(crumbs.textContent).toBe('Quorvel/Websites');
    expect(screen.getByRole('button', { name: 'Websites' }).getAttribute('aria-current')).toBe('page');

    fireEvent.click(screen.getByRole('button', { name: /Quorvel user/ }));
    expect(crumbs.textContent).toBe('Quorvel/Profile');
  });

  it('during a session shows only the page area, keeping the same page host mounted', async () => {
    const m = await load();
    function Counter() {
      const [n, setN] = useState(0);
      return <button onClick={() => setN(n + 1)}>clicked {n}</button>;
    }
    await renderShell(m, <Counter />);
    fireEvent.click(screen.getByRole('button', { name: 'clicked 0' }));

    await act(() => m.useFocusSession.getState().start(1500));
    expect(sidebar()).toBeNull();
    expect(screen.queryByRole('banner')).toBeNull();
    expect(screen.getByRole('button', { name: 'clicked 1' })).toBeTruthy();

    await act(() => m.useFocusSession.getState().stop());
    expect(sidebar()).not.toBeNull();
    expect(screen.getByRole('button', { name: 'clicked 1' })).toBeTruthy();
  });
});

describe('under the focus screen', () => {
  // The shell's and the page host's own style sheets, as the built page has them.
  function loadSheets() {
    const style = document.createElement('style');
    style.textContent = ['AppShell.css', 'PageHost.css']
      .map((name) => readFileSync(resolve(import.meta.dirname, name), 'utf8'))
      .join('\n');
    document.head.append(style);
    return () => style.remove();
  }

  it('the pages stop scrolling, so no scroll bar shows through, and scroll again after', async () => {
    onTestFinished(loadSheets());
    const m = await load();
    await renderShell(m, <div className="page-host__layer" data-testid="layer" />);
    const overflow = () => getComputedStyle(screen.getByTestId('layer')).overflowY;
    expect(overflow()).toBe('auto');

    await act(() => m.useFocusSession.getState().start(1500));
    expect(overflow()).toBe('hidden');

    await act(() => m.useFocusSession.getState().stop());
    expect(overflow()).toBe('auto');
  });
});
