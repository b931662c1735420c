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
  vi.useFakeTimers({ toFake: ['Date', 'setInterval', 'clearInterval'] });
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

const news = async (kinds: string[]) => {
  await act(async () => {
    shell.emit('quorvel://data-changed', { kinds });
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

  it('leaves usage to the ticks of a page that follows them, and hears the blocklist event too', async () => {
    const reads = ['get_top_apps_today', 'list_blocked_websites'];
    const { run } = await driver({ tick: 0, startAt: Date.now(), reads });
    await news(['usage']);
    expect(run).not.toHaveBeenCalled();
    await news(['usage', 'apps']);
    expect(run).toHaveBeenCalledTimes(1);
    // A temporary unblock starting or ending comes on its own event at once.
    await act(async () => {
      shell.emit('quorvel://blocklist-changed', {});
      await flush();
    });
    expect(run).toHaveBeenCalledTimes(2);
  });

  it('is followed while a page that reads is mounted, with one subscription for all', async () => {
    const first = await driver({ startAt: Date.now(), reads: ['list_apps'] });
    expect(following()).toEqual(['quorvel://blocklist-changed', 'quorvel://data-changed']);
    first.unmount();
    await act(flush);
    expect(following()).toEqual([]);
  });
});
