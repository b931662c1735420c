import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { deferred, flush } from '../test/fakeShell';

type CacheModule = typeof import('./cache');

let cache: CacheModule;
let warn: ReturnType<typeof vi.spyOn>;

beforeEach(async () => {
  // A fresh module per test: the cache lives for the page's life.
  vi.resetModules();
  cache = await import('./cache');
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(1_000_000);
  warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
});

afterEach(() => {
  vi.useRealTimers();
});

// A fetcher whose answers the test hands out one by one.
function scriptedFetcher<T>() {
  const calls: ReturnType<typeof deferred<T>>[] = [];
  const fetcher = vi.fn(() => {
    const d = deferred<T>();
    calls.push(d);
    return d.promise;
  });
  return { fetcher, calls };
}

async function seed(key: string, value: unknown): Promise<void> {
  await cache.cachedFetch('cmd', undefined, () => Promise.resolve(value), { key });
}

describe('cacheKey', () => {
  it.each([
    ['no argument object', 'list_apps', undefined, 'list_apps'],
    ['an empty argument object', 'list_apps', {}, 'list_apps?'],
    ['one integer', 'get_today_sites_by_time', { limit: 20 }, 'get_today_sites_by_time?limit=20'],
    ['a text keeps its JSON quotes', 'usage_for_date', { date: '2026-03-01' }, 'usage_for_date?date="2026-03-01"'],
    [
      'keys in sorted order whatever the caller wrote',
      'get_recent_sites_by_time',
      { todayYmd: 'b', limit: 5, startYmd: 'a' },
      'get_recent_sites_by_time?limit=5&startYmd="a"&todayYmd="b"',
    ],
    ['sorting by code unit puts capitals first', 'c', { b: 1, B: 2, a: null }, 'c?B=2&a=null&b=1'],
    ['lists and objects as JSON', 'c', { d: ['x', 'y'], o: { k: 1 } }, 'c?d=["x","y"]&o={"k":1}'],
  ])('%s', (_case, command, args, expected) => {
    expect(cache.cacheKey(command, args as Record<string, unknown> | undefined)).toBe(expected);
  });
});

describe('cachedFetch', () => {
  it('shares one backend call between readers of a new key', async () => {
    const { fetcher, calls } = scriptedFetcher<string[]>();
    const first = cache.cachedFetch('list_apps', undefined, fetcher);
    const second = cache.cachedFetch('list_apps', undefined, fetcher);
    expect(fetcher).toHaveBeenCalledTimes(1);
    calls[0]!.resolve(['a']);
    await expect(first).resolves.toEqual(['a']);
    await expect(second).resolves.toEqual(['a']);
    expect(cache.getCachedValue('list_apps')).toEqual(['a']);
  });

  it('serves a fresh entry without calling the backend, and refreshes at exactly the time to live', async () => {
    await seed('k', 'old');
    const { fetcher, calls } = scriptedFetcher<string>();

    vi.setSystemTime(1_000_000 + 4999);
    await expect(cache.cachedFetch('cmd', undefined, fetcher, { key: 'k' })).resolves.toBe('old');
    expect(fetcher).not.toHaveBeenCalled();

    vi.setSystemTime(1_000_000 + 5000);
    await expect(cache.cachedFetch('cmd', undefined, fetcher, { key: 'k' })).resolves.toBe('old');
    expect(fetcher).toHaveBeenCalledTimes(1);

    calls[0]!.resolve('new');
    await flush();
    expect(cache.getCachedValue('k')).toBe('new');
  });

  it('honours a time to live given by the reader', async () => {
    await seed('k', 'old');
    const fetcher = vi.fn(() => Promise.resolve('new'));
    vi.setSystemTime(1_000_000 + 29_999);
    await cache.cachedFetch('cmd', undefined, fetcher, { key: 'k', ttlMs: 30_000 });
    expect(fetcher).not.toHaveBeenCalled();
    vi.setSystemTime(1_000_000 + 30_000);
    await cache.cachedFetch('cmd', undefined, fetcher, { key: 'k', ttlMs: 30_000 });
    expect(fetcher).toHaveBeenCalledTimes(1);
  });

  it('dates an entry from when its answer arrived, not when it was asked for', async () => {
    const { fetcher, calls } = scriptedFetcher<string>();
    const read = cache.cachedFetch('cmd', undefined, fetcher, { key: 'k' });
    vi.setSystemTime(1_000_000 + 3000);
    calls[0]!.resolve('v');
    await read;

    vi.setSystemTime(1_000_000 + 7000); // 4 s after the answer, 7 s after the ask
    await cache.cachedFetch('cmd', undefined, fetcher, { key: 'k' });
    expect(fetcher).toHaveBeenCalledTimes(1);
  });

  it('starts no second refresh while one runs for a stale key', async () => {
    await seed('k', 'old');
    vi.setSystemTime(1_000_000 + 10_000);
    const { fetcher, calls } = scriptedFetcher<string>();
    for (let i = 0; i < 3; i++) {
      await expect(cache.cachedFetch('cmd', undefined, fetcher, { key: 'k' })).resolves.toBe('old');
    }
    expect(fetcher).toHaveBeenCalledTimes(1);
    calls[0]!.resolve('new');
    await flush();
    await expect(cache.cachedFetch('cmd', undefined, fetcher, { key: 'k' })).resolves.toBe('new');
    expect(fetcher).toHaveBeenCalledTimes(1);
  });

  it('keeps serving the old value after a failed refresh and retries on the next read', async () => {
    await seed('k', 'old');
    vi.setSystemTime(1_000_000 + 10_000);
    const { fetcher, calls } = scriptedFetcher<string>();

    await expect(cache.cachedFetch('cmd', undefined, fetcher, { key: 'k' })).resolves.toBe('old');
    calls[0]!.reject('backend busy');
    await flush();
    expect(warn).toHaveBeenCalledWith('[cachedFetch] background revalidation failed for k:', 'backend busy');
    expect(cache.getCachedValue('k')).toBe('old');

    // Still stale (its old time was kept), so this read tries again.
    await expect(cache.cachedFetch('cmd', undefined, fetcher, { key: 'k' })).resolves.toBe('old');
    expect(fetcher).toHaveBeenCalledTimes(2);
  });

  it('rejects every waiter of a failed first read, keeps nothing, and tries again next time', async () => {
    const { fetcher, calls } = scriptedFetcher<string>();
    const first = cache.cachedFetch('cmd', undefined, fetcher, { key: 'k' });
    const second = cache.cachedFetch('cmd', undefined, fetcher, { key: 'k' });
    calls[0]!.reject('database is locked');
    await expect(first).rejects.toBe('database is locked');
    await expect(second).rejects.toBe('database is locked');
    expect(cache.getCachedValue('k')).toBeUndefined();
    expect(warn).not.toHaveBeenCalled();

    const third = cache.cachedFetch('cmd', undefined, fetcher, { key: 'k' });
    expect(fetcher).toHaveBeenCalledTimes(2);
    calls[1]!.resolve('v');
    await expect(third).resolves.toBe('v');
  });

  it('treats a fetcher that throws at once like one that rejects', async () => {
    const fetcher = () => {
      throw new Error('boom');
    };
    await expect(cache.cachedFetch('cmd', undefined, fetcher, { key: 'k' })).rejects.toThrow('boom');
    await expect(cache.cachedFetch('cmd', undefined, () => Promise.resolve(1), { key: 'k' })).resolves.toBe(1);
  });

  it('caches a null answer like any other', async () => {
    const fetcher = vi.fn(() => Promise.resolve(null));
    await cache.cachedFetch('list_apps', undefined, fetcher);
    await expect(cache.cachedFetch('list_apps', undefined, fetcher)).resolves.toBeNull();
    expect(fetcher).toHaveBeenCalledTimes(1);
  });
});

describe('joinedFetch', () => {
  it('joins a read under way, but never answers from the cache', async () => {
    const { fetcher, calls } = scriptedFetcher<string[]>();
    const first = cache.joinedFetch('list_x', fetcher);
    const second = cache.joinedFetch('list_x', fetcher);
    expect(fetcher).toHaveBeenCalledTimes(1);
    calls[0]!.resolve(['a']);
    expect([await first, await second]).toEqual([['a'], ['a']]);

    // Settled and cached: the next read is a request of its own.
    const third = cache.joinedFetch('list_x', fetcher);
    expect(fetcher).toHaveBeenCalledTimes(2);
    calls[1]!.resolve(['b']);
    expect(await third).toEqual(['b']);
  });
});

describe('invalidation', () => {
  it('stores the answer of a request that was pending when its key was invalidated', async () => {
    const { fetcher, calls } = scriptedFetcher<string>();
    const read = cache.cachedFetch('cmd', undefined, fetcher, { key: 'k' });
    cache.invalidateCache('k');
    calls[0]!.resolve('v');
    await read;
    expect(cache.getCachedValue('k')).toBe('v');
  });

  it('makes the next read go to the backend', async () => {
    await seed('list_schedules', ['a']);
    cache.invalidateCache('list_schedules');
    expect(cache.getCachedValue('list_schedules')).toBeUndefined();
    const fetcher = vi.fn(() => Promise.resolve(['a', 'b']));
    await expect(cache.cachedFetch('list_schedules', undefined, fetcher)).resolves.toEqual(['a', 'b']);
    expect(fetcher).toHaveBeenCalledTimes(1);
  });

  it('removes by prefix only the keys that begin with it', async () => {
    await seed('get_daily_foreground_seconds:2026-01-01:2026-03-31', 1);
    await seed('get_daily_foreground_seconds:2026-02-01:2026-03-31', 2);
    await seed('get_focus_streak', 3);
    cache.invalidateCachePrefix('get_daily_foreground_seconds:');
    expect(cache.getCachedValue('get_daily_foreground_seconds:2026-01-01:2026-03-31')).toBeUndefined();
    expect(cache.getCachedValue('get_daily_foreground_seconds:2026-02-01:2026-03-31')).toBeUndefined();
    expect(cache.getCachedValue('get_focus_streak')).toBe(3);
  });
});

describe('prefetch', () => {
  it('fills the cache for a later read', async () => {
    const fetcher = vi.fn(() => Promise.resolve(['app']));
    expect(cache.prefetch('list_apps', undefined, fetcher)).toBeUndefined();
    await flush();
    expect(cache.getCachedValue('list_apps')).toEqual(['app']);
    await cache.cachedFetch('list_apps', undefined, fetcher);
    expect(fetcher).toHaveBeenCalledTimes(1);
  });

  it('does nothing for a key with an entry, even a stale one, or with a request pending', async () => {
    await seed('k', 'old');
    vi.setSystemTime(1_000_000 + 60_000);
    const fetcher = vi.fn(() => Promise.resolve('new'));
    cache.prefetch('cmd', undefined, fetcher, { key: 'k' });
    expect(fetcher).not.toHaveBeenCalled();

    const { fetcher: slow } = scriptedFetcher<string>();
    void cache.cachedFetch('cmd', undefined, slow, { key: 'p' });
    cache.prefetch('cmd', undefined, fetcher, { key: 'p' });
    expect(fetcher).not.toHaveBeenCalled();
  });

  it('is joined by a reader while it runs', async () => {
    const { fetcher, calls } = scriptedFetcher<number>();
    cache.prefetch('cmd', undefined, fetcher, { key: 'k' });
    const other = vi.fn(() => Promise.resolve(2));
    const read = cache.cachedFetch('cmd', undefined, other, { key: 'k' });
    calls[0]!.resolve(1);
    await expect(read).resolves.toBe(1);
    expect(other).not.toHaveBeenCalled();
  });

  it('only warns on failure, and a reader that joined it gets no value', async () => {
    const { fetcher, calls } = scriptedFetcher<number>();
    cache.prefetch('get_focus_streak', undefined, fetcher);
    const read = cache.cachedFetch('get_focus_streak', undefined, fetcher);
    calls[0]!.reject('no database');
    await expect(read).resolves.toBeUndefined();
    expect(warn).toHaveBeenCalledWith('[prefetch] failed for get_focus_streak:', 'no database');
    expect(cache.getCachedValue('get_focus_streak')).toBeUndefined();

    // Nothing was kept, so the next read asks again.
    const again = cache.cachedFetch('get_focus_streak', undefined, fetcher);
    calls[1]!.resolve(4);
    await expect(again).resolves.toBe(4);
  });
});
