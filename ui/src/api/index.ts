// The page's only road to the backend.

export { insideShell, invokeCommand, listenEvent, shellBridge } from './bridge';
export type { ShellBridge, ShellEvent, Unsubscribe } from './bridge';
export { apiErrorToMessage, parseApiError } from './errors';
export type { ApiError } from './errors';
export {
  cacheKey,
  cachedFetch,
  joinedFetch,
  DEFAULT_TTL_MS,
  getCachedValue,
  invalidateCache,
  invalidateCachePrefix,
  invalidateEveryRead,
  invalidateReads,
  prefetch,
  readOfKey,
  updateCachedValue,
} from './cache';
export type { CachedFetchOptions, PrefetchOptions } from './cache';
export { dropStaleReads, STALE_READS, staleReads, withRecord } from './changes';
export * from './commands';
export * from './events';
export { extensionLinkState, isExtensionHeartbeatFresh, letterTileDataUrl, readExtensionSetup } from './utils';
export type { ExtensionLinkState, HeartbeatStatus } from './utils';
export type * from './types';
export * from './categorize';
export { openFileDialog } from './dialog';
export type { FileDialogFilter, OpenFileDialogOptions } from './dialog';
