// The heartbeat tells the server that the extension runs, which site is in the
// active tab, whether this browser has focus and whether the extension may act
// on pages. It carries the host alone: never a path, query, port or user.

import { serverUrl } from './link.js';

/** The active tab's host, or null when it is not an http(s) page with a plain host name. */
export function tabSite(tabUrl) {
  if (typeof tabUrl !== 'string') return null;
  let url;
  try {
    url = new URL(tabUrl);
  } catch {
    return null;
  }
  if (url.protocol !== 'http:' && url.protocol !== 'https:') return null;
  // An IPv6 literal is no site name the server could match.
  const host = url.hostname.toLowerCase();
  return /^[a-z0-9.-]+$/.test(host) ? host : null;
}

/** `access` (true/false) says whether the extension has host access; left out when not known. */
export function heartbeatUrl(port, tabUrl, focused, access) {
  const url = new URL(serverUrl(port, '/api/extension/heartbeat'));
  const site = tabSite(tabUrl);
  if (site !== null) url.searchParams.set('site', site);
  url.searchParams.set('focused', focused ? '1' : '0');
  if (typeof access === 'boolean') url.searchParams.set('access', access ? '1' : '0');
  return url.href;
}

/**
 * A trigger that runs `fn` `delayMs` after the first of a burst of calls, once
 * for the whole burst: `fn` reads the state as it is by then.
 */
export function coalesce(fn, delayMs, timers = globalThis) {
  let timer = null;
  return () => {
    if (timer !== null) return;
    timer = timers.setTimeout(() => {
      timer = null;
      fn();
    }, delayMs);
  };
}
