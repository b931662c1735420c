// The extension's background: follows the block-page server's blocklist into
// redirect rules and sends the heartbeat. Chromium stops this worker when it
// is idle; the rules stay in the browser, and alarms and tab events start it
// again, which runs this file from the top.

import { DEFAULT_REGEX_LIMIT, DEFAULT_RULE_LIMIT, HEARTBEAT_COALESCE_MS, HOST_NAME } from './config.js';
import { coalesce, heartbeatUrl } from './heartbeat.js';
import { HostAccess } from './host-access.js';
import { keyHeaders, ServerLink } from './link.js';
import { blockedDomains, buildRules, hostRegex, nextExpiry, redirectFor, sameRules } from './rules.js';

const api = globalThis.browser ?? globalThis.chrome;
const dnr = api.declarativeNetRequest;

// Redirects count as "unsafe" rules, which Chromium caps lower than the rest.
const RULE_LIMIT = Math.min(
  dnr.MAX_NUMBER_OF_UNSAFE_DYNAMIC_RULES ?? Infinity,
  dnr.MAX_NUMBER_OF_DYNAMIC_RULES ?? dnr.MAX_NUMBER_OF_DYNAMIC_AND_SESSION_RULES ?? DEFAULT_RULE_LIMIT,
);
// Rules that carry the asked address along are regex rules, which have a cap of their own.
const REGEX_LIMIT = dnr.MAX_NUMBER_OF_REGEX_RULES ?? DEFAULT_REGEX_LIMIT;

const ALARM_HEARTBEAT = 'heartbeat';
const ALARM_RECONNECT = 'reconnect';
const ALARM_UNBLOCK_ENDS = 'unblock-ends';
// Alarms fire no sooner than this after they are set; shorter waits use timers.
const ALARM_MIN_MS = 30_000;
// Timers take at most this many milliseconds.
const TIMER_MAX_MS = 2 ** 31 - 1;

let last = null;
let warnedLimit = false;
let applying = Promise.resolve();
let unblockTimer = null;
// Tabs already open when this worker started loaded before its rules could act.
let openTabsChecked = false;
// Whether the browser takes each host's regex (it caps how large one may compile).
const regexSupported = new Map();

// One rebuild at a time, so two blocklists never race for the rules. With
// `force` the rules go in again even when they are the same.
function apply(list, port, { force = false } = {}) {
  last = { list, port };
  applying = applying
    .then(() => rebuild(force))
    .catch((err) => console.error('Quorvel: could not update the redirect rules:', err));
  return applying;
}

async function rebuild(force) {
  if (last === null) return;
  const { list, port } = last;
  const now = Date.now() / 1000;
  const domains = blockedDomains(list, now);
  await checkRegexes(domains.slice(0, REGEX_LIMIT));
  const { rules, dropped } = buildRules(domains, port, RULE_LIMIT, {
    regexLimit: REGEX_LIMIT,
    regexOk: (host) => regexSupported.get(host) === true,
  });
  if (dropped > 0 && !warnedLimit) {
    warnedLimit = true;
    console.warn(`Quorvel: the browser allows ${RULE_LIMIT} redirect rules, one or two per site; ${dropped} blocked sites beyond them are not redirected`);
  }
  const installed = await dnr.getDynamicRules();
  if (force || !sameRules(installed, rules)) {
    await dnr.updateDynamicRules({ removeRuleIds: installed.map((r) => r.id), addRules: rules });
  }
  scheduleUnblockEnd(nextExpiry(list, now));
  if (!openTabsChecked) {
    openTabsChecked = true;
    await sendOpenTabs(rules);
  }
}

async function checkRegexes(hosts) {
  for (const host of hosts) {
    if (regexSupported.has(host)) continue;
    let supported = true;
    if (typeof dnr.isRegexSupported === 'function') {
      try {
        supported = (await dnr.isRegexSupported({ regex: hostRegex(host), isCaseSensitive: false })).isSupported;
      } catch {
        supported = false;
      }
    }
    regexSupported.set(host, supported);
  }
}

// The tabs a browser start restores or opens from its command line loaded
// before the rules were up: each on a blocked site goes where the rules would
// have sent it.
async function sendOpenTabs(rules) {
  let tabs;
  try {
    tabs = await api.tabs.query({});
  } catch {
    return;
  }
  for (const tab of tabs) {
    const to = redirectFor(rules, tab.pendingUrl || tab.url || '');
    if (to === null || tab.id === undefined) continue;
    api.tabs.update(tab.id, { url: to }).catch((err) => console.warn('Quorvel: could not send a blocked tab to the block page:', err));
  }
}

// When an unblock runs out its site is blocked again even if no event comes.
// The timer serves while the worker lives, the alarm when it has slept.
function scheduleUnblockEnd(untilSeconds) {
  clearTimeout(unblockTimer);
  unblockTimer = null;
  if (untilSeconds === null) {
    api.alarms.clear(ALARM_UNBLOCK_ENDS);
    return;
  }
  const at = untilSeconds * 1000;
  api.alarms.create(ALARM_UNBLOCK_ENDS, { when: at });
  const wait = at - Date.now();
  if (wait < TIMER_MAX_MS) unblockTimer = setTimeout(() => apply(last.list, last.port), Math.max(0, wait) + 50);
}

// Without the nativeMessaging API the link looks over the port list.
const askHost =
  typeof api.runtime.sendNativeMessage === 'function'
    ? () => api.runtime.sendNativeMessage(HOST_NAME, { ask: 'link' })
    : null;

const link = new ServerLink({
  askHost,
  onBlocklist: apply,
  onFound: () => {
    api.alarms.clear(ALARM_RECONNECT);
    heartbeatSoon();
  },
  // Any extension call while the stream runs keeps Chromium from stopping the worker.
  onChunk: () => api.runtime.getPlatformInfo().catch(() => {}),
  // A long wait may outlast the worker: the alarm starts it again, and a fresh
  // start searches at once.
  onWait: (ms) => {
    if (ms >= ALARM_MIN_MS) api.alarms.create(ALARM_RECONNECT, { when: Date.now() + ms });
  },
});

const heartbeatSoon = coalesce(() => sendHeartbeat(), HEARTBEAT_COALESCE_MS);
const hostAccess = new HostAccess(api);

// Whether a window of this browser has focus, as the last focus event said;
// null until one comes in this worker's life.
let focusedByEvent = null;

async function sendHeartbeat() {
  const known = await link.knownLink();
  if (known === null) return;
  let tabUrl;
  let focused = false;
  try {
    const [tab] = await api.tabs.query({ active: true, lastFocusedWindow: true });
    tabUrl = tab?.url;
  } catch {
    // No window: no site.
  }
  if (focusedByEvent !== null) {
    focused = focusedByEvent;
  } else {
    try {
      const win = await api.windows.getLastFocused();
      focused = Boolean(win?.focused);
    } catch {
      // No window: not focused.
    }
  }
  const access = await hostAccess.granted();
  try {
    await fetch(heartbeatUrl(known.port, tabUrl, focused, access), { cache: 'no-store', headers: keyHeaders(known.key) });
  } catch {
    // The server is gone; the link finds it again.
  }
}

api.alarms.onAlarm.addListener((alarm) => {
  if (alarm.name === ALARM_HEARTBEAT) {
    sendHeartbeat();
  } else if (alarm.name === ALARM_UNBLOCK_ENDS) {
    if (last) apply(last.list, last.port);
  }
  // The reconnect alarm is only there to start the worker, which searches at once.
});
api.tabs.onActivated.addListener(heartbeatSoon);
api.tabs.onUpdated.addListener((tabId, change, tab) => {
  if (change.url !== undefined && tab.active) heartbeatSoon();
});
api.windows.onFocusChanged.addListener((windowId) => {
  focusedByEvent = windowId !== api.windows.WINDOW_ID_NONE;
  heartbeatSoon();
});
// Listening is what makes the browser start the worker at launch and install,
// so the rules are brought up to date before the first tab event. These are
// also the moments to ask for host access when it is missing: once per start.
const offerAccess = () => hostAccess.offer().catch((err) => console.error('Quorvel: could not ask for host access:', err));
api.runtime.onStartup.addListener(offerAccess);
api.runtime.onInstalled.addListener(offerAccess);
// Access granted: the rules go in again so the browser applies them to pages
// now; either way the heartbeat tells the program.
api.permissions?.onAdded?.addListener(() => {
  if (last) apply(last.list, last.port, { force: true });
  heartbeatSoon();
});
api.permissions?.onRemoved?.addListener(heartbeatSoon);

// Alarms outlive the worker; setting it again on each start would push it back.
api.alarms.get(ALARM_HEARTBEAT).then((alarm) => {
  if (!alarm) api.alarms.create(ALARM_HEARTBEAT, { periodInMinutes: 1 });
});

link.start();
