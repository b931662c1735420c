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
// Requests are numbered as they start; a key dropped as stale after a request started
// keeps that request's answer out, as it may predate the change.
let requestCount = 0;
const staleSince = new Map<string, number>();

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
  const started = ++requestCount;
  const pending: Promise<T> = request
    .then(
      (value) => {
        if ((staleSince.get(key) ?? 0) < started) responseCache.set(key, { value, fetchedAt: Date.now() });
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

/**
 * A fresh read that joins one already under way for the same command, so that two readers
 * of one piece of news send one request. Never answers from the cache.
 */
export function joinedFetch<T>(command: string, fetcher: () => Promise<T>): Promise<T> {
  const key = cacheKey(command);
  return (inflightRequests.get(key) as Promise<T> | undefined) ?? track(key, callFetcher(fetcher));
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

/**
 * The page's own change, as its write answered it, applied to the key's answer held (when
 * one is): a reader before the news of it gets the list as it is now, not as it was. A read
 * under way, which may predate the change, is kept out.
 */
export function updateCachedValue<T>(key: string, update: (held: T) => T): void {
  const entry = responseCache.get(key);
  dropKeys((k) => k === key);
  if (entry) responseCache.set(key, { value: update(entry.value as T), fetchedAt: entry.fetchedAt });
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

/** The command a key caches: the part before its arguments ("?") or its own suffix (":"). */
export function readOfKey(key: string): string {
  const end = key.search(/[?:]/);
  return end < 0 ? key : key.slice(0, end);
}

/**
 * Drops every key of the given reads (commands), for news that their data changed. Unlike
 * `invalidateCache`, a request already running is left out too: it may have read before
 * the change, so the next reader starts afresh and its answer is not stored.
 */
export function invalidateReads(reads: ReadonlySet<string>): void {
  dropKeys((key) => reads.has(readOfKey(key)));
}

/** As `invalidateReads` for every read: news was missed, so nothing held can be trusted. */
export function invalidateEveryRead(): void {
  dropKeys(() => true);
}

function dropKeys(matches: (key: string) => boolean): void {
  const now = requestCount;
  for (const key of new Set([...responseCache.keys(), ...inflightRequests.keys()])) {
    if (!matches(key)) continue;
    responseCache.delete(key);
    inflightRequests.delete(key);
    staleSince.set(key, now);
  }
}
