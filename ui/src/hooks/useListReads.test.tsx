import { StrictMode } from 'react';
import { act, cleanup, render, renderHook } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';

import { deferred } from '../test/fakeShell';
import { useFullLoad, useNewest, type FullLoad } from './useListReads';

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

// The hook with a count of the renders it caused.
function renderNewest<T>(initial: T) {
  const renders = { count: 0 };
  const hook = renderHook(() => {
    renders.count += 1;
    return useNewest(initial);
  });
  return { ...hook, renders };
}

describe('useNewest', () => {
  it('shows the newest answer: an older read answering late does not land, a failed one shows nothing', async () => {
    const { result } = renderNewest<string[]>([]);
    const older = deferred<string[]>();
    const newer = deferred<string[]>();
    const failing = deferred<string[]>();
    let olderDone!: Promise<void>;
    let newerDone!: Promise<void>;
    act(() => {
      olderDone = result.current.take(older.promise);
      newerDone = result.current.take(newer.promise);
    });

    await act(async () => {
      newer.resolve(['b']);
      await newerDone;
    });
    expect(result.current.value).toEqual(['b']);
    await act(async () => {
      older.resolve(['a']);
      await olderDone;
    });
    expect(result.current.value).toEqual(['b']);

    let failed!: Promise<void>;
    act(() => {
      failed = result.current.take(failing.promise);
    });
    failing.reject(new Error('gone'));
    await act(async () => {
      await expect(failed).rejects.toThrow('gone');
    });
    expect(result.current.value).toEqual(['b']);
  });

  it('keeps reads begun before a change of its own out, and lets reads begun after it land', async () => {
    const { result } = renderNewest<string[]>(['a']);
    const before = deferred<string[]>();
    let beforeDone!: Promise<void>;
    act(() => {
      beforeDone = result.current.take(before.promise);
    });
    act(() => result.current.change((held) => [...held, 'mine']));
    expect(result.current.value).toEqual(['a', 'mine']);

    await act(async () => {
      before.resolve(['a']);
      await beforeDone;
    });
    expect(result.current.value).toEqual(['a', 'mine']);

    await act(() => result.current.take(Promise.resolve(['a', 'mine', 'later'])));
    expect(result.current.value).toEqual(['a', 'mine', 'later']);
  });

  it('renders nothing for an answer equal to the one shown, and once for one that differs', async () => {
    const { result, renders } = renderNewest([{ id: 1, name: 'a' }]);
    const held = result.current.value;
    const take = result.current.take;
    const before = renders.count;

    await act(() => result.current.take(Promise.resolve([{ id: 1, name: 'a' }])));
    act(() => result.current.change((list) => list.map((row) => ({ ...row }))));
    expect(renders.count).toBe(before);
    expect(result.current.value).toBe(held);

    await act(() => result.current.take(Promise.resolve([{ id: 1, name: 'b' }])));
    expect(renders.count).toBe(before + 1);
    expect(result.current.value).toEqual([{ id: 1, name: 'b' }]);
    expect(result.current.take).toBe(take);
  });
});

describe('useFullLoad', () => {
  type Load = ReturnType<typeof deferred<void>>;

  // In a component of its own: strict mode runs a mount effect twice there.
  function renderStrict(first: () => Promise<void>) {
    const seen: { current: FullLoad | null } = { current: null };
    function Host({ run }: { run: () => Promise<void> }) {
      seen.current = useFullLoad(run);
      return null;
    }
    const view = render(
      <StrictMode>
        <Host run={first} />
      </StrictMode>,
    );
    const rerender = (run: () => Promise<void>) =>
      view.rerender(
        <StrictMode>
          <Host run={run} />
        </StrictMode>,
      );
    return { seen, rerender };
  }

  // Each row: the loads that settle, in order, how, and "loading" after each.
  type Step = [load: number, how: 'answers' | 'fails', loading: boolean];
  it.each<[string, Step[]]>([
    ['the first never answers', [[1, 'answers', false]]],
    ['the first answers before the newest', [[0, 'answers', true], [1, 'answers', false]]],
    ['the newest fails', [[1, 'fails', false]]],
  ])('under strict mode, loads until the newest load has settled: %s', async (_case, steps) => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(1000);
    const loads: Load[] = [];
    const load = () => {
      const d = deferred<void>();
      loads.push(d);
      return d.promise;
    };
    const { seen, rerender } = renderStrict(load);
    expect(loads).toHaveLength(2);
    expect(seen.current).toEqual({ loading: true, mountedAt: 1000 });

    vi.setSystemTime(5000);
    rerender(load);
    expect(seen.current?.mountedAt).toBe(1000);

    for (const [which, how, loading] of steps) {
      const d = loads[which]!;
      await act(async () => {
        if (how === 'fails') d.reject(new Error('no'));
        else d.resolve();
        await d.promise.catch(() => {});
      });
      expect([which, seen.current?.loading]).toEqual([which, loading]);
    }

    rerender(() => Promise.resolve());
    expect(loads).toHaveLength(2);
    expect(seen.current).toEqual({ loading: false, mountedAt: 1000 });
  });
});
