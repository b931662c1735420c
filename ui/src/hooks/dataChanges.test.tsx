// News of stored changes reaching the refresh drivers: through a fresh module graph, so the
// API finds the scripted shell.

import { act, cleanup, renderHook } from '@testing-library/react';
import type { ReactNode } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { flush, installFakeShell, removeFakeShell, type FakeShell } from '../test/fakeShell';
import type { RefreshOptions } from './useRefresh';

let shell: FakeShell;

beforeEach(() => {
  shell = installFakeShell();
  vi.useFakeTimers({ toFake: ['Date', 'setInterval', 'clearInterval', 'setTimeout', 'clearTimeout'] });
  vi.setSystemTime(1_000_000);
});

afterEach(() => {
  cleanup();
  removeFakeShell();
  vi.useRealTimers();
});

// A driver on a page the test shows or hides, counting its reads.
async function driver(options: RefreshOptions) {
  vi.resetModules();
  const { PageActiveContext, useRefresh } = await import('./useRefresh');
  const run = vi.fn(() => Promise.resolve());
  let shown = true;
  const wrapper = ({ children }: { children: ReactNode }) => (
    <PageActiveContext.Provider value={shown}>{children}</PageActiveContext.Provider>
  );
  const hook = renderHook(() => useRefresh(run, options), { wrapper });
  await act(flush);
  return {
    run,
    unmount: hook.unmount,
    show: async (next: boolean) => {
      shown = next;
      await act(async () => {
        hook.rerender();
        await flush();
      });
    },
  };
}

const news = async (kinds: string[], seq?: number) => {
  await act(async () => {
    shell.emit('quorvel://data-changed', seq === undefined ? { kinds } : { seq, kinds });
    await flush();
  });
};
const following = () => [...shell.listeners.values()].map((l) => l.event).sort();

describe('news of a change', () => {
  it('makes a page read again when it makes one of its reads stale, once back if hidden', async () => {
    const { run, show } = await driver({ startAt: Date.now(), reads: ['list_schedules', 'list_apps'] });
    expect(run).not.toHaveBeenCalled();

    await news(['usage', 'blocklist']);
    expect(run).not.toHaveBeenCalled();
    await news(['limits']);
    expect(run).toHaveBeenCalledTimes(1);
    await news(['schedules', 'apps']);
    expect(run).toHaveBeenCalledTimes(2);

    await show(false);
    await news(['schedules']);
    expect(run).toHaveBeenCalledTimes(2);
    await show(true);
    expect(run).toHaveBeenCalledTimes(3);
  });

  it('leaves usage to the ticks of a page that follows them, shown or back from hiding', async () => {
    const reads = ['get_top_apps_today', 'list_blocked_websites'];
    const { run, show } = await driver({ tick: 0, startAt: Date.now(), reads });
    await news(['usage']);
    expect(run).not.toHaveBeenCalled();
    await news(['usage', 'apps']);
    expect(run).toHaveBeenCalledTimes(1);
    await news(['blocklist']);
    expect(run).toHaveBeenCalledTimes(2);

    await show(false);
    await news(['usage']);
    await show(true);
    expect(run).toHaveBeenCalledTimes(2);
  });

  it('catches up a hidden page by the count of news: once, and only for news touching its reads', async () => {
    const { run, show } = await driver({ startAt: Date.now(), reads: ['list_schedules'] });
    await news(['apps'], 4);
    await show(false);
    await news(['schedules'], 5);
    await news(['schedules'], 6);
    expect(run).not.toHaveBeenCalled();
    await show(true);
    expect(run).toHaveBeenCalledTimes(1);

    // Away again: news of another kind only, so nothing to read once back.
    await show(false);
    await news(['apps'], 7);
    await show(true);
    expect(run).toHaveBeenCalledTimes(1);
  });

  // seq 1, 2, 4: the 3 was missed, so anything it said may be stale.
  it.each([
    ['a number skipped', [1, 2, 4]],
    ['a number going back (a new backend)', [7, 8, 2]],
  ])('reads everything again and empties the cache after %s', async (_case, seqs) => {
    const schedules = await driver({ startAt: Date.now(), reads: ['list_schedules'] });
    const { cachedFetch, getCachedValue } = await import('../api');
    const { PageActiveContext, useRefresh } = await import('./useRefresh');
    const apps = vi.fn(() => Promise.resolve());
    renderHook(() => useRefresh(apps, { startAt: Date.now(), reads: ['list_apps'] }), {
      wrapper: ({ children }: { children: ReactNode }) => (
        <PageActiveContext.Provider value>{children}</PageActiveContext.Provider>
      ),
    });
    await act(flush);

    await news(['insights'], seqs[0]);
    await news(['insights'], seqs[1]);
    await cachedFetch('list_apps', undefined, () => Promise.resolve('old'), { ttlMs: 60_000 });
    await cachedFetch('scan_installed_apps', undefined, () => Promise.resolve('old'), { ttlMs: 60_000 });
    expect(schedules.run).not.toHaveBeenCalled();
    expect(apps).not.toHaveBeenCalled();

    await news(['insights'], seqs[2]);
    expect(schedules.run).toHaveBeenCalledTimes(1);
    expect(apps).toHaveBeenCalledTimes(1);
    expect(getCachedValue('list_apps')).toBeUndefined();
    expect(getCachedValue('scan_installed_apps')).toBeUndefined();

    // The next number after it is ordinary news again.
    await news(['insights'], seqs[2]! + 1);
    expect(schedules.run).toHaveBeenCalledTimes(1);
  });

  it('takes a number heard twice once', async () => {
    const { run, show } = await driver({ startAt: Date.now(), reads: ['list_schedules'] });
    await news(['schedules'], 3);
    expect(run).toHaveBeenCalledTimes(1);
    await news(['schedules'], 3);
    expect(run).toHaveBeenCalledTimes(1);

    // Nor does a hidden page count it as missed news.
    await show(false);
    await news(['schedules'], 3);
    await show(true);
    expect(run).toHaveBeenCalledTimes(1);
  });

  it('is followed while a page that reads is mounted, with one subscription for all', async () => {
    const first = await driver({ startAt: Date.now(), reads: ['list_apps'] });
    expect(following()).toEqual(['quorvel://data-changed']);
    first.unmount();
    await act(flush);
    expect(following()).toEqual([]);
  });
});
