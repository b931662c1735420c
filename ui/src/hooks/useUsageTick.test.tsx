import { act, cleanup, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import type { UsageTick } from '../api';
import { deferred, flush, installFakeShell, removeFakeShell, type FakeShell } from '../test/fakeShell';

const TICK: UsageTick = {
  date: '2026-03-09',
  total_today_seconds: 3600,
  current_app_exe: 'c:\\apps\\slack.exe',
  current_app_name: 'Slack',
  current_app_seconds_today: 600,
  generated_at: 1_773_000_000,
};

let shell: FakeShell;

async function loadHook() {
  vi.resetModules();
  return (await import('./useUsageTick')).useUsageTick;
}

beforeEach(() => {
  shell = installFakeShell();
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(1_773_000_123_456);
});

afterEach(() => {
  cleanup();
  removeFakeShell();
  vi.useRealTimers();
});

describe('useUsageTick', () => {
  it('holds the latest tick and when it arrived', async () => {
    const useUsageTick = await loadHook();
    const { result } = renderHook(() => useUsageTick());
    expect(result.current).toEqual({ summary: null, lastEventAt: 0 });
    await act(flush);

    act(() => shell.emit('quorvel://usage-tick', TICK));
    expect(result.current).toEqual({ summary: TICK, lastEventAt: 1_773_000_123_456 });

    vi.setSystemTime(1_773_000_125_456);
    const next = { ...TICK, total_today_seconds: 3602 };
    act(() => shell.emit('quorvel://usage-tick', next));
    expect(result.current).toEqual({ summary: next, lastEventAt: 1_773_000_125_456 });
  });

  it('subscribes once and drops the subscription at unmount', async () => {
    const useUsageTick = await loadHook();
    const { rerender, unmount } = renderHook(() => useUsageTick());
    await act(flush);
    rerender();
    expect(shell.listeners.size).toBe(1);
    unmount();
    expect(shell.listeners.size).toBe(0);
  });

  it('drops a subscription that completes only after unmount', async () => {
    const gate = deferred<void>();
    const listen = shell.listen.bind(shell);
    let registered = 0;
    shell.listen = async (event, handler) => {
      await gate.promise;
      const stop = await listen(event, handler);
      registered += 1;
      return stop;
    };
    const useUsageTick = await loadHook();
    const { unmount } = renderHook(() => useUsageTick());
    unmount();

    gate.resolve();
    await act(async () => {
      await flush();
      await flush();
    });
    expect(registered).toBe(1);
    expect(shell.listeners.size).toBe(0);
  });

  it('stays empty outside the shell', async () => {
    removeFakeShell();
    const useUsageTick = await loadHook();
    const { result } = renderHook(() => useUsageTick());
    await act(flush);
    expect(result.current).toEqual({ summary: null, lastEventAt: 0 });
  });
});
