// Test scaffolding for the first-run flow: a settings table behind the fake backend and a
// fresh copy of the overlay and its stores for every test.

import { act, render } from '@testing-library/react';
import { StrictMode } from 'react';
import { vi } from 'vitest';

import { flush, installFakeShell, type FakeShell } from './fakeShell';
import { settle } from './react';

export const NOW = Date.UTC(2026, 2, 9, 9, 0, 0);

export interface Backend {
  shell: FakeShell;
  settings: Map<string, string>;
  /** Answers of commands other than the settings ones, by command name. */
  answers: Record<string, (args: Record<string, unknown> | undefined) => unknown>;
  /** Replaces the answer of `set_setting` for one key. */
  writeAnswers: Record<string, () => unknown>;
  calls(cmd: string): (Record<string, unknown> | undefined)[];
  /** The values written to one setting, in order. */
  writes(key: string): unknown[];
}

export function installBackend(): Backend {
  const shell = installFakeShell();
  const backend: Backend = {
    shell,
    settings: new Map(),
    answers: {},
    writeAnswers: {},
    calls: (cmd) => shell.calls.filter((c) => c.cmd === cmd).map((c) => c.args),
    writes: (key) =>
      shell.calls.filter((c) => c.cmd === 'set_setting' && c.args?.key === key).map((c) => c.args?.value),
  };
  shell.answer = (cmd, args) => {
    const key = String(args?.key);
    if (cmd === 'get_setting') return backend.settings.get(key) ?? null;
    if (cmd === 'set_setting') {
      const scripted = backend.writeAnswers[key];
      if (scripted) return scripted();
      backend.settings.set(key, String(args?.value));
      return null;
    }
    return backend.answers[cmd]?.(args) ?? null;
  };
  return backend;
}

export async function loadFlow() {
  vi.resetModules();
  const [{ Onboarding }, onboarding, page, toasts] = await Promise.all([
    import('../pages/Onboarding'),
    import('../stores/onboarding'),
    import('../stores/page'),
    import('../stores/toasts'),
  ]);
  return {
    Onboarding,
    useOnboarding: onboarding.useOnboarding,
    usePage: page.usePage,
    toasts: () =>
      toasts.useToasts.getState().toasts.map(({ kind, title, body, durationMs }) => ({ kind, title, body, durationMs })),
  };
}

/** Renders the overlay as the root does, after hydrating the store from the stored settings. */
export async function showFlow(backend: Backend, stored: Record<string, string> = {}) {
  for (const [key, value] of Object.entries(stored)) backend.settings.set(key, value);
  const flow = await loadFlow();
  await act(() => flow.useOnboarding.getState().hydrate());
  render(
    <StrictMode>
      <flow.Onboarding />
    </StrictMode>,
  );
  await settle();
  return flow;
}

/** Moves the fake clock and runs the timers due, then lets the answers land. */
export async function advance(ms: number): Promise<void> {
  await act(async () => {
    vi.advanceTimersByTime(ms);
    await flush();
  });
  await settle();
}
