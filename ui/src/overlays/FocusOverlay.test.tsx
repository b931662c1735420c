import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { flush, installFakeShell, removeFakeShell, type FakeShell } from '../test/fakeShell';

let shell: FakeShell;

async function setup(durationSeconds: number) {
  shell = installFakeShell();
  shell.answer = (cmd) => (cmd === 'insert_focus_session' ? { id: 12 } : null);
  vi.resetModules();
  const { FocusOverlay } = await import('./FocusOverlay');
  const { useFocusSession } = await import('../stores/focusSession');
  act(() => useFocusSession.getState().start(durationSeconds, 'Deep work'));
  await act(flush);
  render(<FocusOverlay />);
  return useFocusSession;
}

const completions = () =>
  shell.calls.filter((c) => c.cmd === 'complete_focus_session').map((c) => c.args?.completed);

async function tick(ms: number) {
  await act(async () => {
    vi.advanceTimersByTime(ms);
    await flush();
  });
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(new Date(2026, 0, 5, 10, 0, 0));
});

afterEach(() => {
  cleanup();
  removeFakeShell();
  vi.useRealTimers();
});

describe('FocusOverlay', () => {
  it('counts down each second and ends the session as completed when the time is up', async () => {
    const store = await setup(62);
    expect(screen.getByText('Deep work')).toBeTruthy();
    expect(screen.getByRole('timer').textContent).toBe('01:02');

    await tick(3000);
    expect(screen.getByRole('timer').textContent).toBe('00:59');

    await tick(59_000);
    expect(store.getState().active).toBe(false);
    expect(completions()).toEqual([true]);
  });

  it('pauses, resumes and extends by five minutes', async () => {
    const store = await setup(600);
    fireEvent.click(screen.getByRole('button', { name: 'Pause' }));
    expect(screen.getByText('Paused · Deep work')).toBeTruthy();
    await tick(10_000);
    expect(screen.getByRole('timer').textContent).toBe('10:00');

    fireEvent.click(screen.getByRole('button', { name: 'Resume' }));
    await tick(1000);
    expect(screen.getByRole('timer').textContent).toBe('09:59');

    fireEvent.click(screen.getByRole('button', { name: '+5 min' }));
    expect(screen.getByRole('timer').textContent).toBe('14:59');
    expect(store.getState().durationSeconds).toBe(900);
  });

  it.each([
    ['the Stop button', () => fireEvent.click(screen.getByRole('button', { name: 'Stop' }))],
    ['Escape', () => fireEvent.keyDown(document.body, { key: 'Escape' })],
  ])('%s ends the session as not completed', async (_case, end) => {
    const store = await setup(600);
    await act(async () => {
      end();
      await flush();
    });
    expect(store.getState().active).toBe(false);
    expect(completions()).toEqual([false]);
  });
});
