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

/**
 * The block page for `site`. With `from`, the address that was asked follows
 * as the last pair, as it is (not encoded): the page returns there once the
 * site is unblocked, and a redirect rule can only append it so.
 */
export function blockPageUrl(port, site, from = null) {
  const url = new URL(`http://127.0.0.1:${port}/`);
  url.searchParams.set('site', site);
  return from === null ? url.href : `${url.href}&from=${from}`;
}

/**
 * The pattern of the rule that carries the address along: the scheme and that
 * exact host (followed by the ":" of a port or the "/" of the path), and the
 * rest of the address, so that the whole address is the match. Firefox puts
 * the substitution in place of the whole address, Chromium in place of the
 * match: matching all of it makes both end the block page's address with the
 * address asked.
 */
export function hostRegex(host) {
  return `^https?://${host.replaceAll('.', '\\.')}[:/].*$`;
}

const mainFrame = { isUrlFilterCaseSensitive: false, resourceTypes: ['main_frame'] };

/**
 * The rules that redirect top-level navigation on each domain (http and https,
 * any port, that exact host only) to the block page. While `regexLimit` lasts
 * and `regexOk(host)` agrees, one regex rule per domain, whose redirect names
 * the address asked; else two plain rules, whose redirect names only the site.
 * Beyond `limit` rules the first domains are kept; `dropped` counts the rest.
 */
export function buildRules(domains, port, limit, { regexLimit = 0, regexOk = () => true } = {}) {
  const rules = [];
  let regexes = 0;
  let kept = 0;
  for (const host of domains) {
    const url = blockPageUrl(port, siteOf(host));
    if (regexes < regexLimit && rules.length < limit && regexOk(host)) {
      regexes += 1;
      kept += 1;
      rules.push({
        id: rules.length + 1,
        priority: 1,
        action: { type: 'redirect', redirect: { regexSubstitution: `${url}&from=\\0` } },
        condition: { regexFilter: hostRegex(host), ...mainFrame },
      });
      continue;
    }
    if (rules.length + 2 > limit) break;
    kept += 1;
    for (const scheme of ['http', 'https']) {
      rules.push({
        id: rules.length + 1,
        priority: 1,
        action: { type: 'redirect', redirect: { url } },
        // "^" stops at ":" or "/", so subdomains and longer names do not match.
        condition: { urlFilter: `|${scheme}://${host}^`, ...mainFrame },
      });
    }
  }
  return { rules, dropped: domains.length - kept };
}

// Whether a rule's urlFilter of the form buildRules writes ("|scheme://host^")
// matches `address`, as the browser matches it.
function plainFilterMatches(filter, address) {
  if (!filter.startsWith('|') || !filter.endsWith('^')) return false;
  const start = filter.slice(1, -1).toLowerCase();
  const lower = address.toLowerCase();
  return lower.startsWith(start) && /^([:/?]|$)/.test(lower.slice(start.length));
}

/**
 * Where the rules send a tab on `address` had they seen it load: the block
 * page in the same form a redirect gives, or null when no rule matches. A
 * request carries no fragment, so the address's one stays at the end, as the
 * browser keeps it across a redirect.
 */
export function redirectFor(rules, address) {
  let url;
  try {
    url = new URL(address);
  } catch {
    return null;
  }
  if (url.protocol !== 'http:' && url.protocol !== 'https:') return null;
  const asked = url.href.slice(0, url.href.length - url.hash.length);
  for (const rule of rules) {
    const redirect = rule.action?.type === 'redirect' ? rule.action.redirect : null;
    const c = rule.condition ?? {};
    if (!redirect) continue;
    if (c.regexFilter !== undefined) {
      const match = new RegExp(c.regexFilter, c.isUrlFilterCaseSensitive ? '' : 'i').exec(asked);
      if (!match) continue;
      const substituted = redirect.regexSubstitution.replace(/\\(\d)/g, (_, n) => match[Number(n)] ?? '');
      return asked.slice(0, match.index) + substituted + asked.slice(match.index + match[0].length) + url.hash;
    }
    if (c.urlFilter !== undefined && plainFilterMatches(c.urlFilter, asked)) return redirect.url + url.hash;
  }
  return null;
}

// What a rule does, as the browser reports it back (it may add default fields).
function ruleKey(rule) {
  const c = rule.condition ?? {};
  return JSON.stringify([
    rule.id,
    rule.priority ?? 1,
    rule.action?.type,
    rule.action?.redirect?.url,
    rule.action?.redirect?.regexSubstitution,
    c.urlFilter,
    c.regexFilter,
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
