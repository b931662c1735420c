// Which domains are blocked and the redirect rules that send them to the block
// page. No browser API here, so node tests it as it runs in the browser.

const IPV4 = /^\d{1,3}(\.\d{1,3}){3}$/;
const HOST_CHARS = /^[a-z0-9.-]+$/;

// The block page itself lives on loopback; redirecting those names could loop.
function isLoopback(host) {
  return host === 'localhost' || host.endsWith('.localhost') || host === '0.0.0.0' || host.startsWith('127.');
}

/**
 * A domain as the browser compares it (lower case, punycode), or null when it
 * is not a plain host name or names this machine.
 */
export function normaliseHost(name) {
  if (typeof name !== 'string') return null;
  const raw = name.trim();
  // Anything that would make the URL parser read a user, port, path or query.
  if (raw === '' || /[\s/\\?#@:%[\]]/.test(raw)) return null;
  let host;
  try {
    host = new URL(`http://${raw}`).hostname;
  } catch {
    return null;
  }
  if (!HOST_CHARS.test(host) || host.length > 253) return null;
  if (host.split('.').some((label) => label === '' || label.length > 63)) return null;
  // The URL parser reads "123" or "0x7f.1" as addresses; only a written-out address stays one.
  if (IPV4.test(host) && host !== raw) return null;
  if (isLoopback(host)) return null;
  return host;
}

/** The name the block page shows for a host: without one leading "www.". */
export function siteOf(host) {
  return host.startsWith('www.') && host.length > 4 ? host.slice(4) : host;
}

/**
 * The blocklist reply, checked: `domains` must be a list; unblocks that are not
 * a domain with a time are dropped.
 */
export function parseBlocklist(reply) {
  if (!reply || typeof reply !== 'object' || !Array.isArray(reply.domains)) {
    throw new Error('blocklist reply has no "domains" list');
  }
  const unblocks = Array.isArray(reply.unblocks) ? reply.unblocks : [];
  return {
    domains: reply.domains.filter((d) => typeof d === 'string'),
    unblocks: unblocks.filter(
      (u) => u && typeof u.domain === 'string' && typeof u.until === 'number' && Number.isFinite(u.until),
    ),
  };
}

const key = (domain) => normaliseHost(domain) ?? domain;

/**
 * The normalised domains blocked at `nowSeconds`, each once, in list order:
 * every listed domain but those with an unblock still running.
 */
export function blockedDomains(list, nowSeconds) {
  const unblocked = new Set(list.unblocks.filter((u) => u.until > nowSeconds).map((u) => key(u.domain)));
  const out = [];
  const seen = new Set();
  for (const domain of list.domains) {
    const host = normaliseHost(domain);
    if (host === null || seen.has(host) || unblocked.has(host)) continue;
    seen.add(host);
    out.push(host);
  }
  return out;
}

/** The earliest unblock end still ahead of `nowSeconds`, in seconds, or null. */
export function nextExpiry(list, nowSeconds) {
  let next = null;
  for (const u of list.unblocks) {
    if (u.until > nowSeconds && (next === null || u.until < next)) next = u.until;
  }
  return next;
}

export function blockPageUrl(port, site) {
  const url = new URL(`http://127.0.0.1:${port}/`);
  url.searchParams.set('site', site);
  return url.href;
}

/**
 * Two rules per domain (http and https, any port, that exact host only) that
 * redirect top-level navigation to the block page. Beyond `limit` rules the
 * first domains are kept; `dropped` counts the rest.
 */
export function buildRules(domains, port, limit) {
  const kept = domains.slice(0, Math.max(0, Math.floor(limit / 2)));
  const rules = [];
  for (const host of kept) {
    const redirect = { type: 'redirect', redirect: { url: blockPageUrl(port, siteOf(host)) } };
    for (const scheme of ['http', 'https']) {
      rules.push({
        id: rules.length + 1,
        priority: 1,
        action: redirect,
        condition: {
          // "^" stops at ":" or "/", so subdomains and longer names do not match.
          urlFilter: `|${scheme}://${host}^`,
          isUrlFilterCaseSensitive: false,
          resourceTypes: ['main_frame'],
        },
      });
    }
  }
  return { rules, dropped: domains.length - kept.length };
}

// What a rule does, as the browser reports it back (it may add default fields).
function ruleKey(rule) {
  const c = rule.condition ?? {};
  return JSON.stringify([
    rule.id,
    rule.priority ?? 1,
    rule.action?.type,
    rule.action?.redirect?.url,
    c.urlFilter,
    c.isUrlFilterCaseSensitive ?? false,
    [...(c.resourceTypes ?? [])].sort(),
  ]);
}

/** Whether the installed rules already are `wanted`. */
export function sameRules(installed, wanted) {
  if (installed.length !== wanted.length) return false;
  const have = new Set(installed.map(ruleKey));
  return wanted.every((rule) => have.has(ruleKey(rule)));
}
