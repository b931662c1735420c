// Renders the Settings page on the fake backend, with every mount read answered by default
// and helpers to look at what the page shows.

import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { MotionGlobalConfig } from 'motion/react';
import { afterAll, afterEach, beforeAll, beforeEach, vi } from 'vitest';

import { installFakeShell, removeFakeShell, type FakeShell } from './fakeShell';
import { settle } from './react';

export type Answer = (args: Record<string, unknown> | undefined) => unknown;

export interface PageTest {
  shell: FakeShell;
  answers: Record<string, Answer>;
}

/** A backend where every read answers something other than the page's defaults. */
export function setUpBackend(): PageTest {
  const shell = installFakeShell();
  const settings: Record<string, string | null> = { theme: 'light', start_with_windows: 'false' };
  const answers: Record<string, Answer> = {
    get_setting: (args) => settings[String(args?.key)] ?? null,
    get_autostart_enabled: () => false,
    get_address_bar_reading: () => false,
    get_app_version: () => '1.4.0',
    get_extension_status: () => Date.now() - 1000,
    list_focus_profiles: () => [],
    list_context_rules: () => [],
  };
  shell.answer = (cmd, args) => {
    const answer = answers[cmd];
    return answer ? answer(args) : null;
  };
  return { shell, answers };
}

/**
 * The hooks every file that renders the whole page needs: animations skipped, a fresh backend
 * and empty storage per test, handed to `onBackend` so the file can keep it at hand.
 * Register a file's own hooks after this call, so they run after these (and their after-hooks before).
 */
export function useSettingsPageHooks(onBackend?: (t: PageTest) => void) {
  beforeAll(async () => {
    MotionGlobalConfig.skipAnimations = true;
    // The first import of the page is slow; paying it here keeps it out of the first test's time.
    await import('../pages/SettingsPage');
  }, 30000);

  afterAll(() => {
    MotionGlobalConfig.skipAnimations = false;
  });

  beforeEach(() => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    localStorage.clear();
    const t = setUpBackend();
    onBackend?.(t);
  });

  afterEach(() => {
    cleanup();
    removeFakeShell();
    vi.useRealTimers();
  });
}

/** Fresh modules, so the page, its stores and the bridge all see this test's backend. */
export async function renderSettings() {
  vi.resetModules();
  const { SettingsPage } = await import('../pages/SettingsPage');
  const { useToasts } = await import('../stores/toasts');
  const { useDnd } = await import('../stores/dnd');
  const reload = await import('../pages/settings/reload');
  const view = render(<SettingsPage />);
  await settle();
  return {
    view,
    useDnd,
    reload,
    toasts: () => useToasts.getState().toasts.map(({ kind, title, body }) => ({ kind, title, body })),
    rawToasts: () => useToasts.getState().toasts,
  };
}

export const calls = (shell: FakeShell, cmd: string) => shell.calls.filter((c) => c.cmd === cmd).map((c) => c.args);

export const card = (name: string) => screen.getByRole('region', { name });
export const switchFor = (name: string) => screen.getByRole('switch', { name });
export const isOn = (name: string) => switchFor(name).getAttribute('aria-checked') === 'true';
export const pressed = (group: string) =>
  within(screen.getByRole('group', { name: group }))
    .getAllByRole('button')
    .filter((b) => b.getAttribute('aria-pressed') === 'true')
    .map((b) => b.textContent);

export const ADDRESS_BAR = 'Address-bar reading';
export const AUTOSTART = 'Start Quorvel when you log in';
export const DND = 'Keep notifications quiet during a session';
export const FOCUS_LENGTH = 'How long one session runs';

export async function typeInto(element: HTMLElement, value: string) {
  await act(async () => {
    fireEvent.change(element, { target: { value } });
  });
}

export async function press(element: HTMLElement, key: string) {
  await act(async () => {
    fireEvent.keyDown(element, { key });
  });
  await settle();
}

/** Moves the fake clock, letting promise callbacks run after each timer as they would. */
export async function advance(ms: number) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
  await settle();
}
