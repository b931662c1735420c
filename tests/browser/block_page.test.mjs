// The block page in a real Chromium, served by the real block-page server of
// quorvel_test_bridge on a temp database and a temp hosts file. The only
// things faked are the https sites the page sends the tab to (the network is
// closed here) and, in the failure table, the replies a healthy server never
// gives.
//
//   QUORVEL_TEST_BRIDGE=<build>/src/quorvel_test_bridge node --test block_page.test.mjs
// Screenshots go to $QUORVEL_SHOTS when set.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, renameSync } from 'node:fs';
import { createServer } from 'node:http';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { Bridge, SHOTS, launchBrowser, until, withTimeout } from './harness.mjs';

const HERE = path.dirname(fileURLToPath(import.meta.url));
const DOCUMENT_FILE = path.join(HERE, '../../src/services/block_page_server/block_page.html');

const NO_SITE = 'No site to unblock — open this page from a blocked site.';
const RE_BLOCK = 'Quorvel will re-block it automatically when the timer runs out.';
const CASE_TIMEOUT = 30_000;

// --- the browser -----------------------------------------------------------

let bridge;
let browser;

// The sites the unblocking tests lift: only a stored block can be unblocked.
const STORED = ['news.example', 'mail.example', 'retry.example', 'broken.example'];

before(async () => {
  bridge = await Bridge.start({ blockPage: true });
  for (const domain of STORED) await bridge.invoke('add_blocked_website', { domain });
  await bridge.invoke('apply_website_blocklist', { domains: STORED });
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await bridge?.stop();
});

// A fresh context per test: nothing carries over (history, storage, routes).
// Reduced motion spares each click the wait for the column to stop rising;
// the layout test turns it back off.
async function openPage(t, options = {}) {
  const context = await browser.newContext({
    viewport: { width: 1280, height: 800 },
    reducedMotion: 'reduce',
    ...options,
  });
  context.setDefaultTimeout(10_000);
  t.after(() => context.close());
  const page = await context.newPage();
  const logs = [];
  const errors = [];
  const unblocks = [];
  page.on('console', (m) => logs.push(`${m.type()}: ${m.text()}`));
  page.on('pageerror', (e) => errors.push(String(e)));
  page.on('request', (r) => { if (new URL(r.url()).pathname === '/api/unblock') unblocks.push(r); });
  return { context, page, logs, errors, unblocks };
}

// Where the page sends the tab: answered here, as the sites are out of reach.
async function fulfilSite(context, site) {
  await context.route(`https://${site}/**`, (route) =>
    route.fulfill({ status: 200, contentType: 'text/html', body: `<title>arrived at ${site}</title>` }));
}

// Hands each unblock request to the real server from here and the reply back
// to the page, keeping a copy: the page never reads a success reply's body, so
// the browser keeps none to show. `headers` are sent in place of the page's.
// hold() keeps the next requests waiting until the function it returns is called.
async function relayUnblocks(page, headers = {}) {
  let gate = null;
  const relay = {
    replies: [],
    hold() {
      let open;
      gate = new Promise((resolve) => { open = resolve; });
      return open;
    },
  };
  await page.route('**/api/unblock', async (route) => {
    if (gate) await withTimeout(gate, 10_000, 'the test to let the unblock go on');
    const response = await route.fetch({ headers: { ...route.request().headers(), ...headers }, timeout: 10_000 });
    relay.replies.push({ status: response.status(), body: await response.json() });
    await route.fulfill({ response });
  });
  return relay;
}

async function oneReply(relay) {
  await until(() => relay.replies.length, 1, 'the unblock reply');
  return relay.replies[0];
}

// Opens `target` with the reply the real server gives to exactly those bytes.
async function openRaw(page, target, host) {
  const { body } = await bridge.rawGet(target, host);
  const url = `${bridge.base}/raw-${Math.random().toString(36).slice(2)}`;
  await page.route(url, (route) =>
    route.fulfill({ status: 200, contentType: 'text/html; charset=utf-8', body }));
  await page.goto(url);
}

function view(page) {
  return page.evaluate(() => {
    const $ = (id) => document.getElementById(id);
    return {
      site: $('site-name').textContent,
      title: document.title,
      href: $('unblock-direct').getAttribute('href'),
      directSite: $('unblock-direct-site').textContent,
      labels: [$('unblock-label').textContent, document.querySelector('.unblock-15-label').textContent],
      disabled: [$('unblock-btn').disabled, $('unblock-btn-15').disabled],
      success: $('unblock-success').textContent,
      error: $('unblock-error').textContent,
      countdown: $('unblock-countdown').hidden ? null : $('unblock-countdown').textContent,
      directShown: !$('unblock-direct').hidden,
    };
  });
}

const pick = (object, keys) => Object.fromEntries(keys.map((k) => [k, object[k]]));
async function viewOf(page, keys) {
  return pick(await view(page), keys);
}

const IDLE = {
  labels: ['Unblock for 5 minutes', '15 min'],
  disabled: [false, false],
  success: '',
  countdown: null,
  directShown: false,
};

// --- the site the page names -----------------------------------------------

describe('the site', () => {
  test('a query site fills the headline, title, direct link and the unblock that really unblocks it',
    { timeout: CASE_TIMEOUT }, async (t) => {
      const site = 'focus.example';
      await bridge.invoke('add_blocked_website', { domain: site });
      await bridge.invoke('apply_website_blocklist', { domains: [site] });
      assert.match(bridge.hostsText(), /focus\.example/);

      const { context, page, unblocks, errors } = await openPage(t);
      const requested = [];
      context.on('request', (r) => requested.push(r.url()));
      await fulfilSite(context, site);
      await page.goto(`${bridge.base}/?site=${site}`);

      assert.deepEqual(await viewOf(page, ['site', 'title', 'href', 'directSite', ...Object.keys(IDLE)]), {
        site,
        title: `Blocked: ${site} — Quorvel`,
        href: `https://${site}`,
        directSite: site,
        ...IDLE,
      });
      // Nothing but the page itself is loaded: no font, image, script or style from anywhere.
      assert.deepEqual(requested.filter((u) => !u.startsWith(`${bridge.base}/`)), []);

      const relay = await relayUnblocks(page);
      await page.click('#unblock-btn');
      const { status, body } = await oneReply(relay);
      assert.equal(unblocks.length, 1);
      assert.equal(unblocks[0].method(), 'POST');
      assert.equal(unblocks[0].headers()['content-type'], 'application/json');
      assert.equal(unblocks[0].postData(), JSON.stringify({ site, duration: 5 }));
      assert.equal(status, 200);
      assert.deepEqual(pick(body, ['duration', 'ok', 'site']), { duration: 5, ok: true, site });
      const inMinutes = body.until - Date.now() / 1000;
      assert.ok(inMinutes > 240 && inMinutes < 360, `until is ${inMinutes} s away, not about 300`);
      // The server took the site out of the hosts file.
      await until(() => /focus\.example/.test(bridge.hostsText()), false, 'hosts file without the site');
      assert.deepEqual(errors, []);
    });

  test('a site is only ever text, never markup or script', { timeout: CASE_TIMEOUT }, async (t) => {
    const sites = [
      '</script><script>window.__pwned=1</script>',
      '"+(window.__pwned=2)+"',
      '\\";window.__pwned=3;//',
      '<img/src=x/onerror=window.__pwned=4>',
      '<!--<script>window.__pwned=5</script>',
    ];
    const { page, errors } = await openPage(t);
    for (const site of sites) {
      await openRaw(page, `/?site=${site}`);
      const got = await page.evaluate(() => ({
        pwned: window.__pwned,
        injected: window.__QUORVEL_SITE__,
        markup: document.getElementById('site-name').children.length,
      }));
      assert.deepEqual(got, { pwned: undefined, injected: site, markup: 0 }, site);
      assert.deepEqual(await viewOf(page, ['site', 'title', 'href', 'directSite']), {
        site,
        title: `Blocked: ${site} — Quorvel`,
        href: `https://${site}`,
        directSite: site,
      }, site);
    }
    assert.deepEqual(errors, []);
  });

  test('without a query site the page names the host it was asked for', { timeout: CASE_TIMEOUT }, async (t) => {
    const { page, unblocks } = await openPage(t);
    await page.goto(`http://localhost:${bridge.port}/`);
    assert.deepEqual(await viewOf(page, ['site', 'title', 'href']), {
      site: 'localhost',
      title: 'Blocked: localhost — Quorvel',
      href: 'https://localhost',
    });
    // The page asks for the name it shows; this one was never blocked, and the server says so.
    const relay = await relayUnblocks(page);
    await page.click('#unblock-btn-15');
    const { status, body } = await oneReply(relay);
    assert.deepEqual([status, body], [404, { error: 'localhost is not on the blocklist', ok: false }]);
    assert.equal(unblocks[0].postData(), JSON.stringify({ site: 'localhost', duration: 15 }));
    await until(() => viewOf(page, ['error']), { error: 'Could not unblock: localhost is not on the blocklist' },
      'the refusal on the page');

    // A blocked name reaches the server through the hosts file, often with "www.".
    await openRaw(page, '/', 'WWW.Distracting.Example:80');
    assert.equal((await view(page)).site, 'distracting.example');
  });

  test('the unblock returns to the address that was asked, and only ever on the site', { timeout: CASE_TIMEOUT }, async (t) => {
    const front = 'https://news.example';
    const cases = [
      // The extension's redirect names the address last, as it was.
      { name: 'port, path and query', target: '/?site=news.example&from=https://news.example:8443/a/b?q=1&next=%26x%3Dy',
        href: 'https://news.example:8443/a/b?q=1&next=%26x%3Dy' },
      { name: 'plain http, www.', target: '/?site=news.example&from=http://www.news.example/p', href: 'http://www.news.example/p' },
      // Reached under the blocked name itself: what arrived, over http.
      { name: 'under the blocked name', target: '/watch?v=1', host: 'WWW.News.Example:8080', href: 'http://www.news.example:8080/watch?v=1' },
      // Anything else leaves the site's front page.
      { name: 'another site', target: '/?site=news.example&from=https://evil.example/', href: front },
      { name: 'the site inside another name', target: '/?site=news.example&from=https://news.example.evil.example/', href: front },
      { name: 'user info', target: '/?site=news.example&from=https://news.example@evil.example/', href: front },
      { name: 'javascript:', target: '/?site=news.example&from=javascript:alert(1)//news.example', href: front },
      { name: 'data:', target: '/?site=news.example&from=data:text/html,news.example', href: front },
      { name: 'no scheme', target: '/?site=news.example&from=//evil.example/', href: front },
    ];
    const { page, errors } = await openPage(t);
    for (const { name, target, host, href } of cases) {
      await openRaw(page, target, host);
      assert.deepEqual(await viewOf(page, ['site', 'href']), { site: 'news.example', href }, name);
    }
    // The fragment never reaches the server: the page keeps it from its own address.
    await page.goto(`${bridge.base}/?site=news.example&from=https://news.example/p?q=1#part`);
    assert.equal((await view(page)).href, 'https://news.example/p?q=1#part');
    await page.goto(`${bridge.base}/?site=news.example#part`);
    assert.equal((await view(page)).href, front);
    assert.deepEqual(errors, []);
  });

  test('a site of 200 characters or more is refused and nothing is sent', { timeout: CASE_TIMEOUT }, async (t) => {
    const astral = '\u{1D51E}';  // one character, two UTF-16 units
    const cases = [
      { name: '199 ASCII', site: `${'a'.repeat(195)}.com`, accepted: true },
      { name: '199 characters, 388 UTF-16 units', site: `${astral.repeat(189)}${'b'.repeat(10)}`, accepted: true },
      { name: '200 ASCII', site: `${'a'.repeat(196)}.com`, accepted: false },
      { name: '250, cut to 200 by the server', site: `${'a'.repeat(246)}.com`, accepted: false },
    ];
    const { page, unblocks } = await openPage(t);
    for (const { name, site, accepted } of cases) {
      await openRaw(page, `/?site=${site}`);
      if (accepted) {
        assert.deepEqual(await viewOf(page, ['site', 'title']), { site, title: `Blocked: ${site} — Quorvel` }, name);
        continue;
      }
      assert.deepEqual(await viewOf(page, ['site', 'title', 'href', 'directSite']), {
        site: 'this site',
        title: 'Blocked — Quorvel',
        href: '#',
        directSite: 'this site',
      }, name);
      for (const button of ['#unblock-btn', '#unblock-btn-15']) {
        await page.evaluate(() => { document.getElementById('unblock-error').textContent = ''; });
        await page.click(button);
        assert.deepEqual(await viewOf(page, ['error', ...Object.keys(IDLE)]), { error: NO_SITE, ...IDLE }, name);
      }
    }
    // Give a stray request the time to show before saying none went out.
    await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 300)));
    assert.equal(unblocks.length, 0);
  });

  test('opened without the server, the page reads the query itself and assigns no site of its own',
    { timeout: CASE_TIMEOUT }, async (t) => {
      const document = readFileSync(DOCUMENT_FILE, 'utf8');
      const { page } = await openPage(t);
      await page.route(`${bridge.base}/bare*`, (route) =>
        route.fulfill({ status: 200, contentType: 'text/html; charset=utf-8', body: document }));
      await page.goto(`${bridge.base}/bare?site=docs.example%2Fguide%3Fq%3D1`);
      assert.equal(await page.evaluate(() => typeof window.__QUORVEL_SITE__), 'undefined');
      assert.deepEqual(await viewOf(page, ['site', 'href']), {
        site: 'docs.example/guide?q=1',
        href: 'https://docs.example/guide?q=1',
      });
      await page.goto(`${bridge.base}/bare`);
      assert.equal((await view(page)).site, 'this site');
    });
});

// --- unblocking --------------------------------------------------------------

// Records every text the countdown line shows, across the page's own timers.
async function recordCountdown(page) {
  const seen = [];
  await page.exposeFunction('__recordCountdown', (text) => {
    if (seen[seen.length - 1] !== text) seen.push(text);
  });
  await page.evaluate(() => {
    const line = document.getElementById('unblock-countdown');
    new MutationObserver(() => window.__recordCountdown(line.textContent))
      .observe(line, { childList: true, characterData: true, subtree: true });
  });
  return seen;
}

describe('unblocking', () => {
  test('15 minutes: buttons locked while asking, then the countdown and the tab moves to the site',
    { timeout: CASE_TIMEOUT }, async (t) => {
      const site = 'news.example';
      const { context, page, logs, unblocks, errors } = await openPage(t);
      await fulfilSite(context, site);
      await page.goto(`${bridge.base}/?site=${site}`);
      const historyLength = await page.evaluate(() => history.length);
      const seen = await recordCountdown(page);
      const relay = await relayUnblocks(page);
      const release = relay.hold();

      await page.click('#unblock-btn-15');
      await until(() => unblocks.length, 1, 'the unblock request');
      assert.deepEqual(await viewOf(page, ['labels', 'disabled', 'success', 'error']), {
        labels: ['Unblocking…', 'Unblocking…'],
        disabled: [true, true],
        success: '',
        error: '',
      });
      // Clicks while asking change nothing.
      await page.click('#unblock-btn', { force: true });
      await page.click('#unblock-btn-15', { force: true });
      assert.equal(unblocks.length, 1);

      release();
      const { status, body } = await oneReply(relay);
      assert.deepEqual([status, pick(body, ['duration', 'ok', 'site'])], [200, { duration: 15, ok: true, site }]);
      assert.equal(unblocks[0].postData(), JSON.stringify({ site, duration: 15 }));
      await until(() => seen.length > 0, true, 'the countdown to start');

      assert.deepEqual(await viewOf(page, ['labels', 'disabled', 'success', 'error', 'directShown']), {
        labels: ['Unblocked for 15 min', 'Unblocked for 15 min'],
        disabled: [true, true],
        success: `You can use ${site} for 15 minutes. ${RE_BLOCK}`,
        error: '',
        directShown: true,
      });
      await page.waitForURL(`https://${site}/`, { timeout: 10_000 });
      assert.deepEqual(seen, ['Redirecting in 3…', 'Redirecting in 2…', 'Redirecting in 1…', 'Redirecting now…']);
      assert.equal(await page.title(), `arrived at ${site}`);
      // Replaced, not pushed: Back does not return to the block page.
      assert.equal(await page.evaluate(() => history.length), historyLength);
      assert.equal(unblocks.length, 1);
      assert.deepEqual(logs.filter((l) => l.includes('[quorvel]')), [
        `log: [quorvel] unblock success — redirecting in 3s to https://${site}`,
        `log: [quorvel] redirecting to https://${site}`,
      ]);
      assert.deepEqual(errors, []);
    });

  // The page's own request, not relayed: what the real server applies is what
  // the button said, and both labels say the same.
  test('the 15-minute button as the page sends it lifts the block for 15 minutes, in the registry and the blocklist',
    { timeout: CASE_TIMEOUT }, async (t) => {
      const site = 'quarter.example';
      await bridge.invoke('add_blocked_website', { domain: site });
      await bridge.invoke('apply_website_blocklist', { domains: [...STORED, site] });
      const { context, page, unblocks, errors } = await openPage(t);
      await fulfilSite(context, site);
      await page.goto(`${bridge.base}/?site=${site}`);
      const asked = Math.floor(Date.now() / 1000);
      const reply = page.waitForResponse((r) => new URL(r.url()).pathname === '/api/unblock');
      await page.click('#unblock-btn-15');
      // The browser keeps no body of a reply the page never reads: the server's
      // own lists below say what it applied.
      assert.equal((await reply).status(), 200);
      assert.equal(unblocks[0].postData(), JSON.stringify({ site, duration: 15 }));
      await until(() => viewOf(page, ['labels']), { labels: ['Unblocked for 15 min', 'Unblocked for 15 min'] }, 'both labels');

      const done = Math.ceil(Date.now() / 1000);
      const fifteen = (until, where) =>
        assert.ok(until >= asked + 15 * 60 && until <= done + 15 * 60, `${where}: ends ${until - asked} s on, not 900`);
      const blocklist = await fetch(`${bridge.base}/api/blocklist`, { headers: bridge.keyHeaders() });
      const listed = (await blocklist.json()).unblocks.find((u) => u.domain === site);
      fifteen(listed?.until, 'the registry');
      const stored = (await bridge.invoke('list_blocked_websites')).find((w) => w.domain === site);
      fifteen(stored?.unblocked_until, 'the blocklist answer');
      await until(() => bridge.hostsText().includes(site), false, 'hosts file without the site');
      await page.waitForURL(`https://${site}/`, { timeout: 10_000 });
      assert.deepEqual(errors, []);
    });

  test('the direct link during the countdown goes at once', { timeout: CASE_TIMEOUT }, async (t) => {
    const site = 'mail.example';
    const { context, page, logs } = await openPage(t);
    await fulfilSite(context, site);
    await page.goto(`${bridge.base}/?site=${site}`);
    const historyLength = await page.evaluate(() => history.length);
    const seen = await recordCountdown(page);

    await page.click('#unblock-btn');
    await until(() => seen.length > 0, true, 'the countdown to start');
    assert.equal((await view(page)).labels[0], 'Unblocked for 5 min');
    await page.click('#unblock-direct');
    await page.waitForURL(`https://${site}/`, { timeout: 2000 });
    assert.ok(!seen.includes('Redirecting now…'), `the countdown ran out first: ${seen}`);
    assert.equal(await page.evaluate(() => history.length), historyLength);
    assert.deepEqual(logs.filter((l) => l.includes('[quorvel]')), [
      `log: [quorvel] unblock success — redirecting in 3s to https://${site}`,
      'log: [quorvel] user clicked direct link, navigating now',
    ]);
  });

  test('a failed unblock shows why and lets the user try again', { timeout: CASE_TIMEOUT }, async (t) => {
    const json = (status, body) => (route) =>
      route.fulfill({ status, contentType: 'application/json', body: JSON.stringify(body) });
    const cases = [
      {
        name: 'the server refuses a foreign origin (403)',
        answer: 'https://elsewhere.example',
        message: 'origin not allowed',
      },
      {
        name: 'a 400 with an error text',
        answer: json(400, { error: 'missing or empty `site` field', ok: false }),
        message: 'missing or empty `site` field',
      },
      { name: 'a 500 that is not JSON', answer: (route) => route.fulfill({ status: 500, body: '<h1>oops</h1>' }), message: 'HTTP 500' },
      { name: 'a 403 without an error text', answer: json(403, { ok: false }), message: 'HTTP 403' },
      { name: 'a 204: any 2xx is a success', answer: json(204, null), message: null },
      { name: 'no connection', answer: (route) => route.abort('connectionrefused'), message: 'Failed to fetch' },
    ];
    const site = 'retry.example';
    const { context, page } = await openPage(t);
    await fulfilSite(context, site);
    for (const { name, answer, message } of cases) {
      await page.goto(`${bridge.base}/?site=${site}&case=${encodeURIComponent(name)}`);
      if (typeof answer === 'string') await relayUnblocks(page, { origin: answer });
      else await page.route('**/api/unblock', answer);
      await page.click('#unblock-btn');
      if (message === null) {
        await until(() => viewOf(page, ['labels', 'error']),
          { labels: ['Unblocked for 5 min', 'Unblocked for 5 min'], error: '' }, name);
        await page.unroute('**/api/unblock');
        continue;
      }
      await until(() => viewOf(page, ['error', ...Object.keys(IDLE)]),
        { error: `Could not unblock: ${message}`, ...IDLE }, name);

      await page.unroute('**/api/unblock');
      await page.click('#unblock-btn-15');
      await until(() => viewOf(page, ['error', 'success']),
        { error: '', success: `You can use ${site} for 15 minutes. ${RE_BLOCK}` }, `${name}, then again`);
    }
  });

  test('a real server error reaches the page as the server words it', { timeout: CASE_TIMEOUT }, async (t) => {
    const site = 'broken.example';
    const { page } = await openPage(t);
    await page.goto(`${bridge.base}/?site=${site}`);
    // Without its hosts file the website blocker cannot apply the change.
    const aside = `${bridge.hosts}.aside`;
    renameSync(bridge.hosts, aside);
    const relay = await relayUnblocks(page);
    let reply;
    try {
      await page.click('#unblock-btn');
      reply = await oneReply(relay);
    } finally {
      renameSync(aside, bridge.hosts);
    }
    assert.equal(reply.status, 500);
    const { error } = reply.body;
    assert.ok(error && !error.startsWith('HTTP'), `the server said ${error}`);
    await until(() => viewOf(page, ['error', ...Object.keys(IDLE)]), { error: `Could not unblock: ${error}`, ...IDLE },
      'the error line');
  });
});

// --- the rest of the page ------------------------------------------------------

describe('the page', () => {
  test('Escape goes back one step', { timeout: CASE_TIMEOUT }, async (t) => {
    const { page } = await openPage(t);
    await page.goto(`${bridge.base}/?site=first.example`);
    await page.goto(`${bridge.base}/?site=second.example`);
    await page.keyboard.press('Escape');
    await page.waitForURL(`${bridge.base}/?site=first.example`, { timeout: 5000 });
    assert.equal((await view(page)).site, 'first.example');
  });

  test('one quote per clock minute, the same all the while the page is open', { timeout: CASE_TIMEOUT }, async (t) => {
    const { page } = await openPage(t);
    const shown = () => page.evaluate(() => [
      document.getElementById('quote-text').textContent,
      document.getElementById('quote-author').textContent,
    ]);
    // Each opening reads Date.now(), held still at `ms`.
    const quoteAt = async (ms) => {
      await page.clock.setFixedTime(ms);
      await page.goto(`${bridge.base}/?site=q.example&at=${ms}`);
      return shown();
    };
    // A minute whose number ends in 0 shows the first entry.
    const first = Math.floor(Date.UTC(2026, 0, 5, 9, 0) / 600_000) * 10;
    const quotes = [];
    for (let minute = first; minute < first + 10; minute++) quotes.push(await quoteAt(minute * 60_000 + 30_000));
    assert.equal(new Set(quotes.map(([text]) => text)).size, 10, JSON.stringify(quotes));
    for (const [text, author] of quotes) {
      assert.ok(text.length > 0 && text.length < 140, text);
      assert.match(author, /^— \S/);
    }
    // The list wraps after ten minutes; any two openings within a minute agree.
    assert.deepEqual(await quoteAt((first + 10) * 60_000), quotes[0]);
    assert.deepEqual(await quoteAt((first + 13) * 60_000 + 59_999), quotes[3]);

    // The markup itself starts with the first entry.
    const { page: still } = await openPage(t, { javaScriptEnabled: false });
    await still.goto(`${bridge.base}/?site=q.example`);
    assert.deepEqual(await still.evaluate(() => [
      document.getElementById('quote-text').textContent,
      document.getElementById('quote-author').textContent,
    ]), quotes[0]);

    // It does not rotate while the page stays open, timers and all.
    const { page: open } = await openPage(t);
    await open.clock.install({ time: (first + 4) * 60_000 + 30_000 });
    await open.goto(`${bridge.base}/?site=q.example`);
    await open.clock.runFor(5 * 60_000);
    assert.equal(await open.evaluate(() => Math.floor(Date.now() / 60_000)), first + 9);
    assert.equal(await open.evaluate(() => document.getElementById('quote-text').textContent), quotes[4][0]);
  });

  test('layout: a top-aligned column, buttons side by side, stacked on a narrow window',
    { timeout: CASE_TIMEOUT }, async (t) => {
      const sizes = [
        { name: 'wide', width: 1280, height: 800, headline: '44px', stacked: false },
        { name: 'narrow', width: 500, height: 900, headline: '32px', stacked: true },
      ];
      for (const { name, width, height, headline, stacked } of sizes) {
        const { page } = await openPage(t, { viewport: { width, height }, reducedMotion: 'no-preference' });
        await page.goto(`${bridge.base}/?site=youtube.com`);
        // Let the column finish rising before measuring it.
        await page.waitForFunction(() => document.getAnimations()
          .filter((a) => a.effect.target.classList.contains('column'))
          .every((a) => a.playState === 'finished'), null, { timeout: 5000 });
        const box = (selector) => page.locator(selector).boundingBox();
        const column = await box('main');
        const primary = await box('#unblock-btn');
        const secondary = await box('#unblock-btn-15');
        const style = await page.evaluate(() => ({
          headline: getComputedStyle(document.querySelector('h1')).fontSize,
          overflow: document.documentElement.scrollWidth - window.innerWidth,
        }));

        assert.equal(style.headline, headline, name);
        assert.equal(style.overflow, 0, `${name}: the page scrolls sideways`);
        assert.equal(column.y, 64, `${name}: the column starts 64 px from the top`);
        assert.equal(column.width, Math.min(560, width - 48), name);
        assert.ok(Math.abs(column.x + column.width / 2 - width / 2) < 1, `${name}: the column is centred`);
        if (stacked) {
          assert.ok(secondary.y >= primary.y + primary.height, `${name}: the buttons stack`);
          assert.equal(primary.width, column.width, name);
          assert.equal(secondary.width, column.width, name);
        } else {
          assert.equal(primary.y, secondary.y, `${name}: the buttons share a row`);
          assert.ok(primary.x + primary.width <= secondary.x, name);
          assert.ok(primary.width >= 200 && secondary.width >= 96, name);
        }
        if (SHOTS) {
          mkdirSync(SHOTS, { recursive: true });
          await page.screenshot({ path: path.join(SHOTS, `block_page_${name}.png`), fullPage: true });
        }
      }
    });
});

// --- another site's page ------------------------------------------------------

// A site of its own on another loopback origin, serving `html` for every path;
// closed when test `t` ends.
async function serveElsewhere(t, html) {
  const server = createServer((request, response) => {
    response.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
    response.end(html);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  t.after(() => new Promise((resolve) => server.close(resolve)));
  return `http://localhost:${server.address().port}`;
}

describe("another site's page", () => {
  test('cannot show the block page in a frame, so a click on a disguised page unblocks nothing',
    { timeout: CASE_TIMEOUT }, async (t) => {
      const site = 'framed.example';
      await bridge.invoke('add_blocked_website', { domain: site });
      await bridge.invoke('apply_website_blocklist', { domains: [...STORED, site] });
      assert.match(bridge.hostsText(), /framed\.example/);
      const target = `${bridge.base}/?site=${site}`;

      // Where the 5-minute button sits when the page fills the window.
      const { page: direct } = await openPage(t);
      const response = await direct.goto(target);
      assert.equal(response.headers()['x-frame-options'], 'DENY');
      assert.equal(response.headers()['content-security-policy'], "frame-ancestors 'none'");
      const button = await direct.locator('#unblock-btn').boundingBox();

      // The bait: a prize button under the block page, framed over the whole
      // window and all but invisible, its button where the prize is.
      const elsewhere = await serveElsewhere(t, `<!doctype html><title>Win a prize</title>
        <style>
          body { margin: 0; }
          #prize { position: absolute; left: ${button.x}px; top: ${button.y}px;
                   width: ${button.width}px; height: ${button.height}px; }
          iframe { position: absolute; inset: 0; width: 100vw; height: 100vh; border: 0; opacity: 0.01; }
        </style>
        <button id="prize">Claim your prize</button>
        <iframe id="frame" src="${target}"></iframe>`);
      const { page, logs, unblocks } = await openPage(t);
      await page.goto(`${elsewhere}/prize`);
      const frame = await (await page.$('#frame')).contentFrame();
      await frame.waitForLoadState('load');
      // The frame holds the browser's refusal, not the page: nothing in it to click.
      assert.notEqual(frame.url(), target);
      assert.equal(await frame.locator('#unblock-btn').count(), 0);
      assert.ok(logs.some((l) => /frame-ancestors 'none'|X-Frame-Options/i.test(l)),
        `no refusal to frame in the console: ${JSON.stringify(logs)}`);

      await page.mouse.click(button.x + button.width / 2, button.y + button.height / 2);
      // Give a stray request the time to show before saying none went out.
      await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 500)));
      assert.deepEqual(unblocks.map((r) => r.url()), []);
      assert.match(bridge.hostsText(), /framed\.example/);
      assert.doesNotMatch(bridge.log, /unblock framed\.example/);
      const listed = await fetch(`${bridge.base}/api/blocklist`, { headers: bridge.keyHeaders() });
      assert.equal((await listed.json()).unblocks.find((u) => u.domain === site), undefined);
    });
});

// --- a site the focus session blocks ------------------------------------------

// Stores a running session over `sites` straight into the backend's settings
// (through the program, whose block page hears of its own writes): its first
// focus phase of `focusMinutes` began a minute ago; two cycles with 10-minute
// breaks, locked until their planned end when `locked`.
function storeSession(sites, { locked, focusMinutes }) {
  const started = Date.now() - 60_000;
  const end = started + 2 * (focusMinutes + 10) * 60_000;
  const block = {
    profile_id: 1, name: 'Deep work', locked, app_ids: [], sites,
    focus_seconds: focusMinutes * 60, break_seconds: 600, cycles: 2,
    phase: 'focus', cycle: 1, phase_started_ms: started, phase_seconds: focusMinutes * 60,
    paused_total_ms: 0, paused_at_ms: null, locked_until_ms: locked ? end : null,
  };
  // The program refuses to overwrite its own keys while a lock is in force: the last case's
  // session goes straight from the file first.
  bridge.sql("DELETE FROM app_settings WHERE key = 'quorvel:focus_block';");
  return bridge.invoke('set_setting', { key: 'quorvel:focus_block', value: JSON.stringify(block) });
}

function focusView(page) {
  return page.evaluate(() => {
    const $ = (id) => document.getElementById(id);
    const shown = (el) => (el && !el.hidden ? el.textContent : null);
    return {
      reason: shown($('block-reason')),
      lock: shown($('lock-line')),
      buttons: document.querySelectorAll('button').length,
      explainer: $('explainer') !== null,
    };
  });
}

describe('the focus session', () => {
  after(() => bridge.sql("DELETE FROM app_settings WHERE key = 'quorvel:focus_block';"));

  test('a locked site shows the time left and no unblock button', { timeout: CASE_TIMEOUT }, async (t) => {
    const site = 'locked.example';
    await bridge.invoke('add_blocked_website', { domain: site });
    const cases = [
      // 59 minutes left when the page loads (58 should a minute pass in between).
      { name: 'within the hour', focusMinutes: 20, lock: /^Locked · 5[89] min left$/ },
      { name: 'beyond the hour', focusMinutes: 50, lock: /^Locked until ((Mon|Tue|Wed|Thu|Fri|Sat|Sun) )?\d\d:\d\d$/ },
    ];
    const { page, unblocks, errors } = await openPage(t);
    for (const { name, focusMinutes, lock } of cases) {
      await storeSession([site], { locked: true, focusMinutes });
      await page.goto(`${bridge.base}/?site=${site}&case=${encodeURIComponent(name)}`);
      const got = await focusView(page);
      assert.match(got.reason, new RegExp(`^Blocked during your focus session, (${focusMinutes - 1}|${focusMinutes - 2}) min left$`), name);
      assert.match(got.lock, lock, name);
      assert.deepEqual([got.buttons, got.explainer], [0, false], name);
      if (SHOTS) {
        mkdirSync(SHOTS, { recursive: true });
        await page.screenshot({ path: path.join(SHOTS, `block_page_locked_${focusMinutes}.png`), fullPage: true });
      }
    }
    assert.equal(unblocks.length, 0);
    // Asked all the same, the server refuses it, and the site stays blocked.
    const refused = await page.evaluate(async (s) => {
      const r = await fetch('/api/unblock', {
        method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ site: s, duration: 5 }),
      });
      return { status: r.status, body: await r.json() };
    }, site);
    assert.equal(refused.status, 403);
    assert.match(refused.body.error, new RegExp(`^${site.replace('.', '\\.')} is locked until .+\\. It can't be unblocked before then\\.$`));
    assert.deepEqual(errors, []);
  });

  test('a site of a session that is not locked says so and can still be unblocked', { timeout: CASE_TIMEOUT }, async (t) => {
    const site = 'open.example';
    await bridge.invoke('add_blocked_website', { domain: site });
    await bridge.invoke('apply_website_blocklist', { domains: [...STORED, site] });
    await storeSession([site], { locked: false, focusMinutes: 25 });
    const { context, page } = await openPage(t);
    await fulfilSite(context, site);
    await page.goto(`${bridge.base}/?site=${site}`);
    const got = await focusView(page);
    assert.match(got.reason, /^Blocked during your focus session, 2[34] min left$/);
    assert.deepEqual([got.lock, got.buttons, got.explainer], [null, 2, true]);
    assert.deepEqual(await viewOf(page, Object.keys(IDLE)), IDLE);

    // A site the session does not list says nothing of it.
    await page.goto(`${bridge.base}/?site=news.example`);
    assert.deepEqual(await focusView(page), { reason: null, lock: null, buttons: 2, explainer: true });
  });
});
