import assert from 'node:assert/strict';
import { test } from 'node:test';
import { coalesce, heartbeatUrl, tabSite } from '../src/heartbeat.js';
import { keyHeaders } from '../src/link.js';
import { ManualTimers, replyJson, serve } from './loopback.mjs';

test('the heartbeat names the active tab by its host alone, and whether the browser has focus', () => {
  const cases = [
    ['https://www.Example.com:8443/path/page?q=secret#frag', true, 'site=www.example.com&focused=1'],
    ['http://user:pass@news.test/a', false, 'site=news.test&focused=0'],
    ['https://xn--bcher-kva.test/', true, 'site=xn--bcher-kva.test&focused=1'],
    ['https://bücher.test/', true, 'site=xn--bcher-kva.test&focused=1'],
    ['http://127.0.0.1:8732/?site=news.test', true, 'site=127.0.0.1&focused=1'],
    // not an http(s) page, or no tab known: no site at all
    ['chrome://extensions/', true, 'focused=1'],
    ['about:blank', false, 'focused=0'],
    ['file:///home/me/notes.txt', true, 'focused=1'],
    ['moz-extension://abc/page.html', true, 'focused=1'],
    ['http://[::1]:8080/', true, 'focused=1'],
    ['not a url', true, 'focused=1'],
    ['', true, 'focused=1'],
    [undefined, false, 'focused=0'],
  ];
  for (const [tabUrl, focused, query] of cases) {
    assert.equal(heartbeatUrl(8732, tabUrl, focused), `http://127.0.0.1:8732/api/extension/heartbeat?${query}`, String(tabUrl));
  }
  assert.equal(heartbeatUrl(80, undefined, true), 'http://127.0.0.1/api/extension/heartbeat?focused=1');
  assert.equal(tabSite('https://a.test/'), 'a.test');
});

test('the heartbeat says whether the extension has host access, when that is known', () => {
  const base = 'http://127.0.0.1:8732/api/extension/heartbeat?site=a.test&focused=1';
  for (const [access, tail] of [
    [true, '&access=1'],
    [false, '&access=0'],
    [undefined, ''],
    [null, ''],
  ]) {
    assert.equal(heartbeatUrl(8732, 'https://a.test/', true, access), base + tail, String(access));
  }
});

test('the server reads site, focused, access and the key from the heartbeat as sent', async (t) => {
  const keys = [];
  const server = await serve((req, res) => {
    keys.push(req.headers['x-quorvel-key'] ?? null);
    replyJson(res, { ok: true });
  });
  t.after(() => server.close());
  const key = 'c'.repeat(64);
  const response = await fetch(heartbeatUrl(server.port, 'https://News.test:444/x?y=1', true, false), {
    headers: keyHeaders(key),
  });
  assert.deepEqual(await response.json(), { ok: true });
  const seen = new URL(server.requests[0], 'http://127.0.0.1');
  assert.equal(seen.pathname, '/api/extension/heartbeat');
  assert.deepEqual(Object.fromEntries(seen.searchParams), { site: 'news.test', focused: '1', access: '0' });
  // Found by its port alone, the link has no key to send.
  await fetch(heartbeatUrl(server.port, undefined, false, true), { headers: keyHeaders(null) });
  assert.deepEqual(keys, [key, null]);
});

test('a burst of tab and focus changes sends one heartbeat', async () => {
  const timers = new ManualTimers();
  let sent = 0;
  const soon = coalesce(() => sent++, 300, timers);
  soon();
  soon();
  soon();
  assert.deepEqual(timers.pending, [300]);
  await timers.fire(300);
  assert.equal(sent, 1);
  soon();
  await timers.fire(300);
  assert.equal(sent, 2);
  assert.deepEqual(timers.pending, []);
});
