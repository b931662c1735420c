import { act, cleanup, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { deferred, flush } from '../../test/fakeShell';
import { usePolledValue } from './usePolledValue';

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['Date', 'setInterval', 'clearInterval'] });
  vi.setSystemTime(1_000_000);
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

// A fetch whose answers the test hands out call by call.
function scripted() {
  const calls: ReturnType<typeof deferred<number | null>>[] = [];
  const fetch = vi.fn(() => {
    const d = deferred<number | null>();
    calls.push(d);
    return d.promise;
  });
  return { fetch, calls };
}

describe('usePolledValue', () => {
  it('calls at once and then every interval, and stops at unmount', () => {
    const { fetch } = scripted();
    const { unmount } = renderHook(() => usePolledValue(fetch, 0, 10000));
    expect(fetch).toHaveBeenCalledTimes(1);
    act(() => vi.advanceTimersByTime(9999));
    expect(fetch).toHaveBeenCalledTimes(1);
    act(() => vi.advanceTimersByTime(1));
    expect(fetch).toHaveBeenCalledTimes(2);
    unmount();
    act(() => vi.advanceTimersByTime(30000));
    expect(fetch).toHaveBeenCalledTimes(2);
  });

  it('uses only the answer of the latest call', async () => {
    const { fetch, calls } = scripted();
    const { result } = renderHook(() => usePolledValue(fetch, 0, 10000));
    act(() => vi.advanceTimersByTime(10000));

    // The first call answers while the second runs: too old to count.
    await act(async () => {
      calls[0]!.resolve(100);
      await flush();
    });
    expect(result.current).toEqual({ value: 0, error: null, loading: true, lastUpdatedAt: null });

    vi.setSystemTime(1_010_500);
    await act(async () => {
      calls[1]!.resolve(200);
      await flush();
    });
    expect(result.current).toEqual({ value: 200, error: null, loading: false, lastUpdatedAt: 1_010_500 });

    // A later call refreshes in the background: nothing renders until it answers.
    act(() => vi.advanceTimersByTime(10000));
    expect(result.current.loading).toBe(false);
    await act(async () => {
      calls[2]!.reject('database is locked');
      await flush();
    });
    expect(result.current).toEqual({
      value: 200,
      error: 'database is locked',
      loading: false,
      lastUpdatedAt: 1_010_500,
    });
  });

  it('takes 0 as a value, ignores an empty answer, and clears the error on the next value', async () => {
    const { fetch, calls } = scripted();
    const { result } = renderHook(() => usePolledValue(fetch, 42, 1000));
    expect(result.current).toEqual({ value: 42, error: null, loading: true, lastUpdatedAt: null });

    await act(async () => {
      calls[0]!.resolve(null);
      await flush();
    });
    expect(result.current).toEqual({ value: 42, error: null, loading: false, lastUpdatedAt: null });

    act(() => vi.advanceTimersByTime(1000));
    await act(async () => {
      calls[1]!.reject('no database');
      await flush();
    });
    expect(result.current).toMatchObject({ value: 42, error: 'no database', lastUpdatedAt: null });

    act(() => vi.advanceTimersByTime(1000));
    await act(async () => {
      calls[2]!.resolve(0);
      await flush();
    });
    expect(result.current).toEqual({ value: 0, error: null, loading: false, lastUpdatedAt: 1_002_000 });
  });

  it('counts a fetch that throws as a failed call', async () => {
    const fetch = vi.fn((): Promise<number> => {
      throw new Error('boom');
    });
    const { result } = renderHook(() => usePolledValue(fetch, 1, 1000));
    await act(flush);
    expect(result.current).toMatchObject({ value: 1, error: 'Error: boom', loading: false });
  });

  // Today polls its total every 10 s while it sits idle: a call reading the same figure back
  // must not render the page again.
  it('renders nothing for a call that answers what is shown, nor for a repeated error', async () => {
    const { fetch, calls } = scripted();
    let renders = 0;
    const { result } = renderHook(() => {
      renders += 1;
      return usePolledValue(fetch, 0, 1000);
    });
    await act(async () => {
      calls[0]!.resolve(300);
      await flush();
    });
    const shown = result.current;
    const before = renders;

    vi.setSystemTime(1_005_000);
    act(() => vi.advanceTimersByTime(1000));
    await act(async () => {
      calls[1]!.resolve(300);
      await flush();
    });
    expect(renders).toBe(before);
    expect(result.current).toBe(shown);

    act(() => vi.advanceTimersByTime(1000));
    await act(async () => {
      calls[2]!.reject('database is locked');
      await flush();
    });
    const failed = renders;
    act(() => vi.advanceTimersByTime(1000));
    await act(async () => {
      calls[3]!.reject('database is locked');
      await flush();
    });
    expect(renders).toBe(failed);

    // The same figure after an error clears the error.
    act(() => vi.advanceTimersByTime(1000));
    await act(async () => {
      calls[4]!.resolve(300);
      await flush();
    });
    expect(result.current).toMatchObject({ value: 300, error: null, loading: false });
  });
});
