import { act, cleanup, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { deferred, flush } from '../../test/fakeShell';
import { usePolledValue } from './usePolledValue';

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['Date'] });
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

// Settles a call and lets its answer land; resolves to what its `read` resolved to.
async function answer(pending: Promise<number | null>, settle: () => void): Promise<number | null> {
  let got: number | null | undefined;
  await act(async () => {
    settle();
    got = await pending;
    await flush();
  });
  return got ?? null;
}

describe('usePolledValue', () => {
  it('calls only when read, and uses only the answer of the latest call', async () => {
    const { fetch, calls } = scripted();
    const { result } = renderHook(() => usePolledValue(fetch, 0));
    expect(fetch).not.toHaveBeenCalled();
    const first = result.current.read();
    const second = result.current.read();

    // The first call answers while the second runs: too old to count.
    expect(await answer(first, () => calls[0]!.resolve(100))).toBeNull();
    expect(result.current.state).toEqual({ value: 0, error: null, loading: true, lastUpdatedAt: null });

    vi.setSystemTime(1_010_500);
    expect(await answer(second, () => calls[1]!.resolve(200))).toBe(200);
    expect(result.current.state).toEqual({ value: 200, error: null, loading: false, lastUpdatedAt: 1_010_500 });

    // A later call refreshes in the background: nothing shows until it answers.
    const third = result.current.read();
    expect(result.current.state.loading).toBe(false);
    expect(await answer(third, () => calls[2]!.reject('database is locked'))).toBeNull();
    expect(result.current.state).toEqual({ value: 200, error: 'database is locked', loading: false, lastUpdatedAt: 1_010_500 });
  });

  it('takes 0 as a value, ignores an empty answer, and clears the error on the next value', async () => {
    const { fetch, calls } = scripted();
    const { result } = renderHook(() => usePolledValue(fetch, 42));
    expect(result.current.state).toEqual({ value: 42, error: null, loading: true, lastUpdatedAt: null });

    await answer(result.current.read(), () => calls[0]!.resolve(null));
    expect(result.current.state).toEqual({ value: 42, error: null, loading: false, lastUpdatedAt: null });

    await answer(result.current.read(), () => calls[1]!.reject('no database'));
    expect(result.current.state).toMatchObject({ value: 42, error: 'no database', lastUpdatedAt: null });

    vi.setSystemTime(1_002_000);
    await answer(result.current.read(), () => calls[2]!.resolve(0));
    expect(result.current.state).toEqual({ value: 0, error: null, loading: false, lastUpdatedAt: 1_002_000 });
  });

  it('counts a fetch that throws as a failed call', async () => {
    const fetch = vi.fn((): Promise<number> => {
      throw new Error('boom');
    });
    const { result } = renderHook(() => usePolledValue(fetch, 1));
    await act(async () => {
      await result.current.read();
    });
    expect(result.current.state).toMatchObject({ value: 1, error: 'Error: boom', loading: false });
  });

  // A figure the page learnt from a usage tick is newer than any call already on its way.
  it('shows an offered value at once, and drops the answers of calls made before it', async () => {
    const { fetch, calls } = scripted();
    const { result } = renderHook(() => usePolledValue(fetch, 0));
    const before = result.current.read();
    vi.setSystemTime(1_003_000);
    act(() => result.current.offer(360));
    expect(result.current.state).toEqual({ value: 360, error: null, loading: false, lastUpdatedAt: 1_003_000 });

    expect(await answer(before, () => calls[0]!.resolve(300))).toBeNull();
    expect(result.current.state.value).toBe(360);
    expect(await answer(result.current.read(), () => calls[1]!.resolve(420))).toBe(420);
    expect(result.current.state.value).toBe(420);
  });

  // Today reads its total again whenever it has news: a call reading the same figure back
  // must not render the page again.
  it('renders nothing for a call that answers what is shown, nor for a repeated error', async () => {
    const { fetch, calls } = scripted();
    let renders = 0;
    const { result } = renderHook(() => {
      renders += 1;
      return usePolledValue(fetch, 0);
    });
    await answer(result.current.read(), () => calls[0]!.resolve(300));
    const shown = result.current.state;
    const before = renders;

    vi.setSystemTime(1_005_000);
    await answer(result.current.read(), () => calls[1]!.resolve(300));
    act(() => result.current.offer(300));
    expect(renders).toBe(before);
    expect(result.current.state).toBe(shown);

    await answer(result.current.read(), () => calls[2]!.reject('database is locked'));
    const failed = renders;
    await answer(result.current.read(), () => calls[3]!.reject('database is locked'));
    expect(renders).toBe(failed);

    // The same figure after an error clears the error.
    await answer(result.current.read(), () => calls[4]!.resolve(300));
    expect(result.current.state).toMatchObject({ value: 300, error: null, loading: false });
  });
});
