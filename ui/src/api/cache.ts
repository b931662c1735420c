// A small response cache: pages show the last known answer at once and refresh it
// behind the scenes. Entries never expire by age; only invalidation removes them.
// At most one request per key runs at a time, shared by every reader of that key,
// because the backend serves most commands one at a time.

export const DEFAULT_TTL_MS = 5000;

interface CacheEntry {
  value: unknown;
  /** Milliseconds since the Unix epoch, page clock. */
  fetchedAt: number;
}

export interface CachedFetchOptions {
  ttlMs?: number;
  key?: string;
}

export interface PrefetchOptions {
  key?: string;
}

const responseCache = new Map<string, CacheEntry>();
const inflightRequests = new Map<string, Promise<unknown>>();

/** "command" without arguments, else "command?a=1&b=\"x\"" with the keys sorted. */
export function cacheKey(command: string, args?: Record<string, unknown> | null): string {
  if (args === undefined || args === null) return command;
  const parts = Object.keys(args)
    .sort()
    .map((k) => `${k}=${JSON.stringify(args[k])}`);
  return `${command}?${parts.join('&')}`;
}

// A fetcher that throws before it returns a promise fails like one that rejects.
function callFetcher<T>(fetcher: () => Promise<T>): Promise<T> {
  try {
    return Promise.resolve(fetcher());
  } catch (error) {
    return Promise.reject(error);
  }
}

// Registers the request as the key's pending one until it settles; success stores
// the answer. With `recover`, a failure settles the request with what it returns.
function track<T>(key: string, request: Promise<T>, recover?: (error: unknown) => T): Promise<T> {
  const pending: Promise<T> = request
    .then(
      (value) => {
        responseCache.set(key, { value, fetchedAt: Date.now() });
        return value;
      },
      (error: unknown) => {
        if (recover) return recover(error);
        throw error;
      },
    )
    .finally(() => {
      if (inflightRequests.get(key) === pending) inflightRequests.delete(key);
    });
  inflightRequests.set(key, pending);
  return pending;
}

export function cachedFetch<T>(
  command: string,
  args: Record<string, unknown> | undefined,
  fetcher: () => Promise<T>,
  options: CachedFetchOptions = {},
): Promise<T> {
  const key = options.key ?? cacheKey(command, args);
  const ttlMs = options.ttlMs ?? DEFAULT_TTL_MS;
  const now = Date.now();
  const entry = responseCache.get(key);

  if (entry && now - entry.fetchedAt < ttlMs) return Promise.resolve(entry.value as T);

  if (entry) {
    // Stale: answer with what we have and refresh once behind it.
    if (!inflightRequests.has(key)) {
      track(key, callFetcher(fetcher)).catch((error: unknown) => {
        console.warn(`[cachedFetch] background revalidation failed for ${key}:`, error);
      });
    }
    return Promise.resolve(entry.value as T);
  }

  const pending = inflightRequests.get(key) ?? track(key, callFetcher(fetcher));
  return pending as Promise<T>;
}

export function prefetch<T>(
  command: string,
  args: Record<string, unknown> | undefined,
  fetcher: () => Promise<T>,
  options: PrefetchOptions = {},
): void {
  const key = options.key ?? cacheKey(command, args);
  if (responseCache.has(key) || inflightRequests.has(key)) return;
  // A failure settles as no value, so a reader that joins this request never sees it reject.
  track<T | undefined>(key, callFetcher<T | undefined>(fetcher), (error) => {
    console.warn(`[prefetch] failed for ${key}:`, error);
    return undefined;
  });
}

export function getCachedValue<T>(key: string): T | undefined {
  return responseCache.get(key)?.value as T | undefined;
}

/** Removes the key's entry; a request already running for it still stores its answer. */
export function invalidateCache(key: string): void {
  responseCache.delete(key);
}

export function invalidateCachePrefix(prefix: string): void {
  for (const key of [...responseCache.keys()]) {
    if (key.startsWith(prefix)) responseCache.delete(key);
  }
}
