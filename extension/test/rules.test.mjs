import assert from 'node:assert/strict';
import { test } from 'node:test';
import {
  blockedDomains,
  blockPageUrl,
  buildRules,
  nextExpiry,
  normaliseHost,
  parseBlocklist,
  sameRules,
  siteOf,
} from '../src/rules.js';

test('host names are normalised as the browser compares them; junk and loopback are skipped', () => {
  const cases = [
    ['example.com', 'example.com'],
    ['Example.COM', 'example.com'],
    ['  news.test ', 'news.test'],
    ['bücher.test', 'xn--bcher-kva.test'],
    ['XN--BCHER-KVA.test', 'xn--bcher-kva.test'],
    ['a-b.c-d.test', 'a-b.c-d.test'],
    ['10.1.2.3', '10.1.2.3'],
    // not a plain host name
    ['', null],
    ['example.com/path', null],
    ['example.com:8080', null],
    ['user@example.com', null],
    ['example.com?q', null],
    ['example.com#x', null],
    ['exa mple.com', null],
    ['exa%6Dple.com', null],
    ['a..b', null],
    ['.example.com', null],
    ['example.com.', null],
    ['under_score.test', null],
    ['*.example.com', null],
    ['http://example.com', null],
    ['123', null],
    ['0x7f.1', null],
    [`${'a'.repeat(64)}.test`, null],
    [42, null],
    [null, null],
    // names this machine, where the block page itself lives
    ['localhost', null],
    ['LOCALHOST', null],
    ['app.localhost', null],
    ['127.0.0.1', null],
    ['127.1.2.3', null],
    ['0.0.0.0', null],
    ['::1', null],
    ['[::1]', null],
  ];
  for (const [input, expected] of cases) {
    assert.equal(normaliseHost(input), expected, JSON.stringify(input));
  }
});

test('the site shown for a host loses one leading www.', () => {
  for (const [host, site] of [
    ['www.news.test', 'news.test'],
    ['www.www.news.test', 'www.news.test'],
    ['news.test', 'news.test'],
    ['wwwnews.test', 'wwwnews.test'],
    ['www', 'www'],
  ]) {
    assert.equal(siteOf(host), site);
  }
});

test('a domain is blocked unless an unblock of that domain is still running', () => {
  const now = 1_765_800_000;
  const list = parseBlocklist({
    domains: ['example.com', 'www.news.test', 'news.test', 'Old.test', 'EXAMPLE.com', 'localhost', 'bad/name', 'idn.bücher.test'],
    port: 8732,
    unblocks: [
      { domain: 'news.test', until: now + 60 }, // running: only news.test itself, not www.news.test
      { domain: 'old.test', until: now - 1 }, // over
      { domain: 'elsewhere.test', until: now + 60 },
    ],
  });
  assert.deepEqual(blockedDomains(list, now), ['example.com', 'www.news.test', 'old.test', 'idn.xn--bcher-kva.test']);
  // At the second the unblock ends the domain is blocked again.
  assert.deepEqual(blockedDomains(list, now + 60), ['example.com', 'www.news.test', 'news.test', 'old.test', 'idn.xn--bcher-kva.test']);
  assert.equal(nextExpiry(list, now), now + 60);
  assert.equal(nextExpiry(list, now + 60), null);
});

test('a blocklist reply without a domain list is refused; malformed unblocks are dropped', () => {
  for (const reply of [null, 'x', {}, { domains: 'example.com' }]) {
    assert.throws(() => parseBlocklist(reply), /domains/);
  }
  const list = parseBlocklist({
    domains: ['a.test', 7, null],
    unblocks: [{ domain: 'a.test', until: '1' }, { domain: 'a.test' }, { until: 5 }, null, { domain: 'a.test', until: 9e9 }],
  });
  assert.deepEqual(list, { domains: ['a.test'], unblocks: [{ domain: 'a.test', until: 9e9 }] });
  assert.deepEqual(parseBlocklist({ domains: [] }), { domains: [], unblocks: [] });
});

test('two rules per domain redirect that exact host over http and https to the block page', () => {
  const { rules, dropped } = buildRules(['www.news.test', 'xn--bcher-kva.test'], 8732, 5000);
  assert.equal(dropped, 0);
  assert.deepEqual(
    rules.map((r) => [r.id, r.condition.urlFilter, r.action.redirect.url]),
    [
      [1, '|http://www.news.test^', 'http://127.0.0.1:8732/?site=news.test'],
      [2, '|https://www.news.test^', 'http://127.0.0.1:8732/?site=news.test'],
      [3, '|http://xn--bcher-kva.test^', 'http://127.0.0.1:8732/?site=xn--bcher-kva.test'],
      [4, '|https://xn--bcher-kva.test^', 'http://127.0.0.1:8732/?site=xn--bcher-kva.test'],
    ],
  );
  for (const rule of rules) {
    assert.equal(rule.action.type, 'redirect');
    assert.deepEqual(rule.condition.resourceTypes, ['main_frame']);
    assert.equal(rule.condition.isUrlFilterCaseSensitive, false);
    assert.equal(rule.priority, 1);
  }
});

test('the block page address carries the port the server answers on', () => {
  assert.equal(blockPageUrl(80, 'news.test'), 'http://127.0.0.1/?site=news.test');
  assert.equal(blockPageUrl(8732, 'news.test'), 'http://127.0.0.1:8732/?site=news.test');
  assert.equal(buildRules(['a.test'], 80, 10).rules[0].action.redirect.url, 'http://127.0.0.1/?site=a.test');
});

test('beyond the rule limit the first domains are kept and the rest counted', () => {
  const domains = Array.from({ length: 2600 }, (_, i) => `site${i}.test`);
  const { rules, dropped } = buildRules(domains, 8732, 5000);
  assert.equal(rules.length, 5000);
  assert.equal(dropped, 100);
  assert.equal(rules.at(-1).condition.urlFilter, '|https://site2499.test^');
  assert.equal(new Set(rules.map((r) => r.id)).size, rules.length);
  // An odd limit cannot hold half a domain.
  assert.equal(buildRules(['a.test', 'b.test'], 8732, 3).rules.length, 2);
});

test('installed rules count as the same when the browser reports them back with defaults filled in', () => {
  const { rules } = buildRules(['a.test', 'b.test'], 8732, 5000);
  const reported = rules.map((r) => ({
    ...r,
    condition: { ...r.condition, resourceTypes: [...r.condition.resourceTypes] },
  }));
  delete reported[0].priority;
  delete reported[0].condition.isUrlFilterCaseSensitive;
  assert.ok(sameRules(reported, rules));
  assert.ok(sameRules([...reported].reverse(), rules));
  assert.ok(!sameRules(reported.slice(1), rules));
  assert.ok(!sameRules(reported, buildRules(['a.test', 'b.test'], 80, 5000).rules));
  assert.ok(!sameRules(reported, buildRules(['a.test', 'c.test'], 8732, 5000).rules));
  assert.ok(!sameRules(reported, buildRules(['b.test', 'a.test'], 8732, 5000).rules));
  assert.ok(sameRules([], []));
});
