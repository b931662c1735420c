import assert from 'node:assert/strict';
import { test } from 'node:test';
import {
  blockedDomains,
  blockPageUrl,
  buildRules,
  hostRegex,
  nextExpiry,
  normaliseHost,
  parseBlocklist,
  redirectFor,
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

test('while regex rules last, one rule per domain redirects with the address asked; then two plain ones', () => {
  const domains = ['www.news.test', 'long.test', 'a.test', 'b.test'];
  const { rules, dropped } = buildRules(domains, 8732, 5000, { regexLimit: 2, regexOk: (host) => host !== 'long.test' });
  assert.equal(dropped, 0);
  assert.deepEqual(
    rules.map((r) => [r.id, r.condition.regexFilter ?? r.condition.urlFilter, r.action.redirect.regexSubstitution ?? r.action.redirect.url]),
    [
      [1, '^https?://www\\.news\\.test[:/].*$', 'http://127.0.0.1:8732/?site=news.test&from=\\0'],
      // The browser would not take this host's regex: plain rules, the site only.
      [2, '|http://long.test^', 'http://127.0.0.1:8732/?site=long.test'],
      [3, '|https://long.test^', 'http://127.0.0.1:8732/?site=long.test'],
      [4, '^https?://a\\.test[:/].*$', 'http://127.0.0.1:8732/?site=a.test&from=\\0'],
      // The regex cap is reached.
      [5, '|http://b.test^', 'http://127.0.0.1:8732/?site=b.test'],
      [6, '|https://b.test^', 'http://127.0.0.1:8732/?site=b.test'],
    ],
  );
  for (const rule of rules) {
    assert.deepEqual([rule.action.type, rule.priority, rule.condition.isUrlFilterCaseSensitive, rule.condition.resourceTypes],
      ['redirect', 1, false, ['main_frame']]);
  }
  // A regex rule takes one place of the limit, a plain domain two; the first domains are kept.
  assert.deepEqual(buildRules(['a.test', 'b.test', 'c.test'], 8732, 3, { regexLimit: 1 }).rules.map((r) => r.id), [1, 2, 3]);
  assert.equal(buildRules(['a.test', 'b.test', 'c.test'], 8732, 3, { regexLimit: 1 }).dropped, 1);
  assert.equal(buildRules(['a.test', 'b.test', 'c.test'], 8732, 2, { regexLimit: 5 }).dropped, 1);
});

test('a regex rule matches that exact host over http and https at any port, and nothing else', () => {
  const re = new RegExp(hostRegex('www.news.test'), 'i');
  for (const [address, matches] of [
    ['https://www.news.test/', true],
    ['http://www.news.test/a?b=1', true],
    ['https://www.news.test:8443/a', true],
    ['HTTPS://WWW.NEWS.TEST/', true],
    ['https://sub.www.news.test/', false],
    ['https://www.news.testing/', false],
    ['https://wwwxnews.test/', false],
    ['https://www.news.test.evil.test/', false],
    ['ftp://www.news.test/', false],
    ['https://evil.test/?u=https://www.news.test/', false],
  ]) {
    assert.equal(re.test(address), matches, address);
  }
});

test('an open tab goes where the rules would have sent it as it loaded', () => {
  const { rules } = buildRules(['www.news.test', 'plain.test'], 8732, 5000, { regexLimit: 1 });
  const cases = [
    // The regex rule: the block page's address ends with the whole address asked.
    ['https://www.news.test:8443/a/b?q=1&x=%26y', 'http://127.0.0.1:8732/?site=news.test&from=https://www.news.test:8443/a/b?q=1&x=%26y'],
    ['http://www.news.test', 'http://127.0.0.1:8732/?site=news.test&from=http://www.news.test/'],
    // The fragment is the browser's own: it stays at the end, on the block page.
    ['https://www.news.test/p#part', 'http://127.0.0.1:8732/?site=news.test&from=https://www.news.test/p#part'],
    // A plain rule names the site only.
    ['https://plain.test/p?q=1', 'http://127.0.0.1:8732/?site=plain.test'],
    ['http://PLAIN.test:81/', 'http://127.0.0.1:8732/?site=plain.test'],
    // Not blocked, not a web page, or already the block page.
    ['https://news.test/', null],
    ['https://sub.plain.test/', null],
    ['https://plain.testing/', null],
    ['http://127.0.0.1:8732/?site=plain.test', null],
    ['chrome://newtab/', null],
    ['about:blank', null],
    ['', null],
  ];
  for (const [address, expected] of cases) {
    assert.equal(redirectFor(rules, address), expected, address);
  }
  // The regex rule's form is the block page's with the address last.
  assert.equal(redirectFor(rules, 'https://www.news.test/x?y=1'), blockPageUrl(8732, 'news.test', 'https://www.news.test/x?y=1'));
  assert.equal(redirectFor([], 'https://www.news.test/'), null);
});

test('installed regex rules count as the same only with the same pattern and substitution', () => {
  const { rules } = buildRules(['a.test', 'b.test'], 8732, 5000, { regexLimit: 5 });
  const reported = rules.map((r) => ({ ...r, condition: { ...r.condition } }));
  delete reported[0].condition.isUrlFilterCaseSensitive;
  assert.ok(sameRules(reported, rules));
  assert.ok(!sameRules(reported, buildRules(['a.test', 'b.test'], 80, 5000, { regexLimit: 5 }).rules));
  assert.ok(!sameRules(reported, buildRules(['a.test', 'c.test'], 8732, 5000, { regexLimit: 5 }).rules));
  const otherSubstitution = structuredClone(reported);
  otherSubstitution[1].action.redirect.regexSubstitution = 'http://127.0.0.1:8732/?site=b.test';
  assert.ok(!sameRules(otherSubstitution, rules));
  const otherPattern = structuredClone(reported);
  otherPattern[1].condition.regexFilter = hostRegex('c.test');
  assert.ok(!sameRules(otherPattern, rules));
});

test('the redirect names the whole address asked, whether the browser substitutes the match or the whole address', () => {
  const [rule] = buildRules(['news.test'], 8732, 10, { regexLimit: 5 }).rules;
  const re = new RegExp(rule.condition.regexFilter, 'i');
  const substitution = rule.action.redirect.regexSubstitution;
  for (const address of ['http://news.test:38725/', 'https://news.test/a/b?q=1&x=%26', 'http://news.test/']) {
    const match = re.exec(address);
    assert.ok(match, address);
    const inPlaceOfMatch = address.replace(re, (whole) => substitution.replace('\\0', () => whole));
    const inPlaceOfAll = substitution.replace('\\0', () => match[0]);
    const expected = `http://127.0.0.1:8732/?site=news.test&from=${address}`;
    assert.equal(inPlaceOfMatch, expected, address);
    assert.equal(inPlaceOfAll, expected, address);
  }
});
