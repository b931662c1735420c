import { act, cleanup, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { deferred, installFakeShell, removeFakeShell, type FakeShell } from '../test/fakeShell';

type Pending = ReturnType<typeof deferred<string | null>>;

let shell: FakeShell;
let useFavicon: typeof import('./useFavicon').useFavicon;
let pending: Map<string, Pending[]>;

// Each backend call waits until the test settles it.
function answerFor(domain: string, n = 0): Pending {
  const d = pending.get(domain)?.[n];
  if (!d) throw new Error(`no call ${n} for ${domain}`);
  return d;
}

function fetched(): string[] {
  return shell.calls.filter((c) => c.cmd === 'fetch_favicon').map((c) => c.args?.domain as string);
}

beforeEach(async () => {
  shell = installFakeShell();
  pending = new Map();
  shell.answer = (_cmd, args) => {
    const d = deferred<string | null>();
    const domain = args?.domain as string;
    pending.set(domain, [...(pending.get(domain) ?? []), d]);
    return d.promise;
  };
  // A fresh module, and so an empty cache, per test.
  vi.resetModules();
  ({ useFavicon } = await import('./useFavicon'));
});

afterEach(() => {
  cleanup();
  removeFakeShell();
});

describe('useFavicon', () => {
  it('is idle without a domain', () => {
    const { result } = renderHook(() => useFavicon(null));
    expect(result.current).toEqual({ dataUrl: null, isLoading: false, hasError: false });
    expect(fetched()).toEqual([]);
  });

  it('loads an icon, then serves it from the cache without asking again', async () => {
    const first = renderHook(() => useFavicon('github.com'));
    expect(first.result.current).toEqual({ dataUrl: null, isLoading: true, hasError: false });
    await act(async () => answerFor('github.com').resolve('data:image/png;base64,GH'));
    expect(first.result.current).toEqual({ dataUrl: 'data:image/png;base64,GH', isLoading: false, hasError: false });
    first.unmount();

    const second = renderHook(() => useFavicon('github.com'));
    expect(second.result.current).toEqual({ dataUrl: 'data:image/png;base64,GH', isLoading: false, hasError: false });
    expect(fetched()).toEqual(['github.com']);
  });

  it('caches a missing icon as a known miss', async () => {
    const first = renderHook(() => useFavicon('example.com'));
    await act(async () => answerFor('example.com').resolve(null));
    expect(first.result.current).toEqual({ dataUrl: null, isLoading: false, hasError: true });

    const second = renderHook(() => useFavicon('example.com'));
    expect(second.result.current).toEqual({ dataUrl: null, isLoading: false, hasError: true });
    expect(fetched()).toEqual(['example.com']);
  });

  it('caches nothing after a failed call, so the next use asks again', async () => {
    const first = renderHook(() => useFavicon('flaky.test'));
    await act(async () => answerFor('flaky.test').reject('icon service down'));
    expect(first.result.current).toEqual({ dataUrl: null, isLoading: false, hasError: true });

    const second = renderHook(() => useFavicon('flaky.test'));
    expect(second.result.current).toEqual({ dataUrl: null, isLoading: true, hasError: false });
    expect(fetched()).toEqual(['flaky.test', 'flaky.test']);
    await act(async () => answerFor('flaky.test', 1).resolve('data:ok'));
    expect(second.result.current.dataUrl).toBe('data:ok');
  });

  it('shows loading again, not the old failure, when a failed domain comes back', async () => {
    const { result, rerender } = renderHook(({ domain }) => useFavicon(domain), {
      initialProps: { domain: 'flaky.test' },
    });
    await act(async () => answerFor('flaky.test').reject('down'));
    rerender({ domain: 'other.test' });
    rerender({ domain: 'flaky.test' });
    expect(result.current).toEqual({ dataUrl: null, isLoading: true, hasError: false });
  });

  it('drops the late answer of an earlier domain, and caches nothing from it', async () => {
    const { result, rerender } = renderHook(({ domain }) => useFavicon(domain), {
      initialProps: { domain: 'a.test' },
    });
    rerender({ domain: 'b.test' });
    await act(async () => answerFor('b.test').resolve('data:b'));
    await act(async () => answerFor('a.test').resolve('data:a'));
    expect(result.current.dataUrl).toBe('data:b');

    rerender({ domain: 'a.test' });
    expect(result.current.isLoading).toBe(true);
    expect(fetched()).toEqual(['a.test', 'b.test', 'a.test']);
  });

  it('drops an answer that arrives after unmount', async () => {
    const { unmount } = renderHook(() => useFavicon('gone.test'));
    unmount();
    await act(async () => answerFor('gone.test').resolve('data:gone'));
    const again = renderHook(() => useFavicon('gone.test'));
    expect(again.result.current.isLoading).toBe(true);
  });
});
