import assert from 'node:assert/strict';
import { test } from 'node:test';
import { findServer, hostMissing, nextBackoff, parseHostReply, ServerLink } from '../src/link.js';
import { eventually, freePort, ManualTimers, replyJson, serve, serveAs, silentPort } from './loopback.mjs';

const SERVICE = 'quorvel-block-page';
// Distinct delays, so a test can tell which timer it fires.
const TIMING = {
  backoffMinMs: 1000,
  backoffMaxMs: 8000,
  hostTimeoutMs: 5500,
  infoTimeoutMs: 2500,
  requestTimeoutMs: 3500,
  silenceMs: 45_000,
};

test('waits double from the first up to the cap', () => {
  const seen = [];
  let wait = 0;
  for (let i = 0; i < 9; i++) seen.push((wait = nextBackoff(wait)));
  assert.deepEqual(seen, [1000, 2000, 4000, 8000, 16_000, 32_000, 60_000, 60_000, 60_000]);
  assert.equal(nextBackoff(0, 5, 12), 5);
  assert.equal(nextBackoff(10, 5, 12), 12);
});

test('the search takes the first port in order whose info names the service', async (t) => {
  const timers = new ManualTimers();
  const closed = await freePort();
  const silent = await silentPort();
  const other = await serveAs('something-else');
  const broken = await serve((req, res) => res.writeHead(500).end('{"service":"quorvel-block-page"}'));
  const notJson = await serve((req, res) => res.end('quorvel-block-page'));
  const ours = await serveAs(SERVICE);
  const oursToo = await serveAs(SERVICE);
  t.after(() => Promise.all([silent, other, broken, notJson, ours, oursToo].map((s) => s.close())));

  const ports = [closed, silent.port, other.port, broken.port, notJson.port, ours.port, oursToo.port];
  const search = findServer({ ports, timers, timeoutMs: TIMING.infoTimeoutMs });
  // The silent port holds the search until its time-out runs out.
  await eventually(() => silent.connections > 0, 'the search reaches the silent port');
  await timers.fire(TIMING.infoTimeoutMs);
  assert.equal(await search, ours.port);
  for (const server of [other, broken, notJson, ours]) assert.deepEqual(server.requests, ['/api/info']);
  assert.deepEqual(oursToo.requests, []);

  assert.equal(await findServer({ ports: [closed, other.port], timers }), null);
  assert.equal(await findServer({ ports: [], timers }), null);
});

// A block-page server whose blocklist is `state.domains` and whose event
// stream the test writes to; with `headless`, the stream's reply never starts.
// With `state.key` set, the blocklist and the stream answer 403 to any other
// key or none. `state.keys` holds [path, key header] of each of those requests.
async function blockPageServer(port = 0, { headless = false, key = null } = {}) {
  const state = { domains: ['first.test'], streams: [], key, keys: [] };
  const server = await serveAs(
    SERVICE,
    (req, res) => {
      if (req.url === '/api/blocklist' || req.url === '/api/events') {
        const sent = req.headers['x-quorvel-key'] ?? null;
        state.keys.push([req.url, sent]);
        if (state.key !== null && sent !== state.key) {
          res.writeHead(403).end();
          return;
        }
      }
      if (req.url === '/api/blocklist') {
        replyJson(res, { domains: state.domains, port: 8732, unblocks: [] });
      } else if (req.url === '/api/events') {
        state.streams.push(res);
        if (headless) return;
        res.writeHead(200, { 'Content-Type': 'text/event-stream', 'Cache-Control': 'no-cache' });
        res.write('event: blocklist-changed\ndata: connected\n\n');
      } else {
        res.writeHead(404).end();
      }
    },
    port,
  );
  return Object.assign(server, { state, stream: () => state.streams.at(-1) });
}

function watchLink(ports, timers, askHost = null) {
  const seen = { logs: [], waits: [], lists: [], found: [], chunks: 0 };
  const link = new ServerLink({
    askHost,
    ports,
    timers,
    ...TIMING,
    onBlocklist: async (list, port) => seen.lists.push({ domains: list.domains, port }),
    onFound: (port) => seen.found.push(port),
    onChunk: () => seen.chunks++,
    onWait: (ms) => seen.waits.push(ms),
    log: (message) => seen.logs.push(message),
  });
  return { link, seen };
}

test('the link searches with growing waits, follows the server once it is up, and searches again when it goes', async (t) => {
  const port = await freePort();
  const timers = new ManualTimers();
  const { link, seen } = watchLink([port], timers);
  t.after(() => link.stop());
  link.start();
  link.start();

  for (const ms of [1000, 2000, 4000, 8000, 8000]) await timers.fire(ms);
  await eventually(() => seen.waits.length === 6, 'the sixth wait');
  assert.deepEqual(seen.waits, [1000, 2000, 4000, 8000, 8000, 8000]);
  assert.equal(seen.logs.length, 1, 'one message however many searches fail');
  assert.match(seen.logs[0], /not reachable/);
  assert.equal(await link.knownPort(), null);

  const server = await blockPageServer(port);
  t.after(() => server.close());
  await timers.fire(8000);
  // The blocklist once on its own, and again for the stream's first event.
  await eventually(() => seen.lists.length === 2, 'two blocklist reads');
  assert.deepEqual(seen.lists, [
    { domains: ['first.test'], port },
    { domains: ['first.test'], port },
  ]);
  assert.deepEqual(seen.found, [port]);
  assert.match(seen.logs[1], new RegExp(`following .*:${port}`));
  assert.equal(await link.knownPort(), port);

  // An event split over two writes is one event.
  server.state.domains = ['second.test'];
  const before = seen.chunks;
  server.stream().write('event: blocklist-cha');
  await eventually(() => seen.chunks > before, 'a chunk for the first half');
  assert.equal(seen.lists.length, 2);
  server.stream().write('nged\ndata: {}\n\n');
  await eventually(() => seen.lists.length === 3, 'the read after the change');
  assert.deepEqual(seen.lists[2].domains, ['second.test']);

  // A keep-alive counts as a chunk and reads nothing.
  const beforeKeepAlive = seen.chunks;
  server.stream().write(': keep-alive\n\n');
  await eventually(() => seen.chunks > beforeKeepAlive, 'a chunk for the keep-alive');

  // A burst of events while a read runs: the last state is read, not one read per event.
  server.state.domains = ['third.test'];
  server.stream().write('event: blocklist-changed\ndata: {}\n\n'.repeat(6));
  await eventually(() => seen.lists.at(-1).domains[0] === 'third.test', 'the read after the burst');

  // The stream ends: searched again from the shortest wait, and found again.
  server.stream().end();
  await eventually(() => seen.logs.length === 3, 'the loss is told');
  assert.match(seen.logs[2], /not reachable/);
  const burstReads = seen.lists.length - 3;
  assert.ok(burstReads >= 1 && burstReads <= 3, `${burstReads} reads for six events`);
  assert.equal(seen.waits.at(-1), 1000);
  assert.equal(seen.logs.filter((m) => /not reachable/.test(m)).length, 2);

  await timers.fire(1000);
  await eventually(() => seen.found.length === 2, 'found again');
  assert.equal(seen.logs.length, 4);
  await eventually(() => server.state.streams.length === 2, 'a second stream');
});

test('a server that answers its info but not the blocklist is not followed, and the waits keep growing', async (t) => {
  const timers = new ManualTimers();
  const server = await serveAs(SERVICE, (req, res) =>
    req.url === '/api/blocklist' ? replyJson(res, { error: 'no domains here' }) : res.writeHead(404).end(),
  );
  t.after(() => server.close());
  const { link, seen } = watchLink([server.port], timers);
  t.after(() => link.stop());
  link.start();
  for (const ms of [1000, 2000, 4000]) await timers.fire(ms);
  await eventually(() => seen.waits.length === 4, 'the fourth wait');
  assert.deepEqual(seen.waits, [1000, 2000, 4000, 8000]);
  assert.deepEqual(seen.lists, []);
  assert.deepEqual(seen.found, []);
  assert.equal(seen.logs.length, 1);
});

test('an event stream silent past the keep-alive interval is given up and the search starts again', async (t) => {
  // Silent after its first event, and silent before its reply's head.
  for (const headless of [false, true]) {
    const timers = new ManualTimers();
    const server = await blockPageServer(0, { headless });
    t.after(() => server.close());
    const { link, seen } = watchLink([server.port], timers);
    t.after(() => link.stop());
    link.start();
    await eventually(() => seen.lists.length === (headless ? 1 : 2) && server.stream(), 'following');
    await timers.fire(TIMING.silenceMs);
    await eventually(() => seen.logs.length === 2, 'the loss is told');
    assert.match(seen.logs[1], /not reachable/);
    assert.deepEqual(seen.waits, [1000]);
    await eventually(() => server.stream().closed, 'the server sees the stream closed');
  }
});

test('stopping ends the stream and the search', async (t) => {
  const timers = new ManualTimers();
  const server = await blockPageServer();
  t.after(() => server.close());
  const { link, seen } = watchLink([server.port], timers);
  link.start();
  await eventually(() => seen.lists.length === 2, 'following');
  await link.stop();
  assert.equal(link.port, null);
  await eventually(() => server.stream().closed, 'the server sees the stream closed');
  assert.deepEqual(seen.waits, []);
});

// A stand-in native host: `answer()` makes each reply (a value, a rejection, a
// promise that never settles); `asks` counts the requests.
function nativeHost(answer) {
  const host = {
    asks: 0,
    answer,
    ask: () => {
      host.asks++;
      return host.answer();
    },
  };
  return host;
}
const KEY = 'a'.repeat(64);
const NEW_KEY = 'b'.repeat(64);

test("the host's answer is a port with a key, or the program's reason; anything else is a failed host", () => {
  assert.deepEqual(parseHostReply({ port: 8732, key: KEY }), { port: 8732, key: KEY });
  assert.deepEqual(parseHostReply({ port: 41234, key: KEY, extra: 1 }), { port: 41234, key: KEY });
  assert.deepEqual(parseHostReply({ error: 'Quorvel is not running' }), { error: 'Quorvel is not running' });
  for (const reply of [
    null,
    'Quorvel is not running',
    {},
    { port: 8732 },
    { key: KEY },
    { port: '8732', key: KEY },
    { port: 0, key: KEY },
    { port: 65536, key: KEY },
    { port: 8732.5, key: KEY },
    { port: 8732, key: '' },
    // a key that could not stand in a header
    { port: 8732, key: `${KEY}\r\nX-Other: 1` },
    { port: 8732, key: 'ключ' },
    { error: '' },
    { error: 42 },
  ]) {
    assert.throws(() => parseHostReply(reply), /unexpected answer/, JSON.stringify(reply));
  }
});

test('a refused native message means no host when the browser says it is not there or not allowed', () => {
  const missing = [
    // Chromium
    'Specified native messaging host not found.',
    'Access to the specified native messaging host is forbidden.',
    'Failed to start native messaging host.',
    // Firefox
    'No such native application com.quorvel.app',
    'This extension does not have permission to use native application com.quorvel.app (or the application is not installed)',
  ];
  const failed = [
    'Native host has exited.',
    'Error when communicating with the native messaging host.',
    'An unexpected error occurred',
    'no answer in 5500 ms',
    '',
  ];
  for (const text of missing) assert.ok(hostMissing(new Error(text)), text);
  for (const text of failed) assert.ok(!hostMissing(new Error(text)), text);
  // Chromium's callback form reports a plain object, Firefox an Error.
  assert.ok(hostMissing({ message: missing[0] }));
  assert.ok(!hostMissing(undefined));
});

test("the host's port is followed with its key, a stand-in on the port list gets nothing, and a refused key asks the host again", async (t) => {
  const timers = new ManualTimers();
  const server = await blockPageServer(0, { key: KEY });
  // Something else answering /api/info as the block-page server, on a port the search would try.
  const standIn = await blockPageServer();
  t.after(() => Promise.all([server.close(), standIn.close()]));
  const host = nativeHost(() => ({ port: server.port, key: KEY }));
  const { link, seen } = watchLink([standIn.port], timers, host.ask);
  t.after(() => link.stop());
  link.start();

  await eventually(() => seen.lists.length === 2, 'the blocklist, and again for the first event');
  assert.deepEqual(server.state.keys, [
    ['/api/blocklist', KEY],
    ['/api/events', KEY],
    ['/api/blocklist', KEY],
  ]);
  assert.deepEqual(await link.knownLink(), { port: server.port, key: KEY });
  assert.deepEqual(seen.found, [server.port]);
  assert.equal(seen.logs.length, 1);
  assert.match(seen.logs[0], new RegExp(`following .*:${server.port} \\(a verified link`));

  // The program starts again on the same port with a new key: the next read
  // is refused, the stream ends and the host, asked again at once, has the new key.
  server.state.key = NEW_KEY;
  host.answer = () => ({ port: server.port, key: NEW_KEY });
  server.stream().write('event: blocklist-changed\ndata: {}\n\n');
  await eventually(() => server.state.streams.length === 2, 'a stream with the new key');
  await eventually(() => seen.lists.length === 4, 'following again');
  assert.deepEqual(server.state.keys.slice(3), [
    ['/api/blocklist', KEY],
    ['/api/blocklist', NEW_KEY],
    ['/api/events', NEW_KEY],
    ['/api/blocklist', NEW_KEY],
  ]);
  assert.equal(host.asks, 2);
  assert.deepEqual(seen.waits, [], 'no wait before asking for the new key');
  assert.deepEqual(await link.knownLink(), { port: server.port, key: NEW_KEY });
  assert.match(seen.logs[1], /refused the key; asking the native host again/);
  assert.match(seen.logs[2], /following .*verified/);
  assert.equal(seen.logs.length, 3);
  assert.deepEqual(standIn.requests, []);
});

test('a host that keeps handing out a refused key is asked again after growing waits', async (t) => {
  const timers = new ManualTimers();
  const server = await blockPageServer(0, { key: NEW_KEY });
  t.after(() => server.close());
  const host = nativeHost(() => ({ port: server.port, key: KEY }));
  const { link, seen } = watchLink([server.port], timers, host.ask);
  t.after(() => link.stop());
  link.start();
  // Once at once after the first refusal; after that the same key waits.
  await eventually(() => seen.waits.length === 1, 'the first wait');
  assert.equal(host.asks, 2);
  await timers.fire(1000);
  await eventually(() => seen.waits.length === 2, 'the second wait');
  assert.deepEqual(seen.waits, [1000, 2000]);
  assert.equal(host.asks, 3);
  assert.deepEqual(seen.lists, []);
  assert.deepEqual(seen.found, []);
  assert.deepEqual(server.requests, Array(3).fill('/api/blocklist'), 'no port search either');
  assert.equal(seen.logs.length, 1);
});

test('while the host says Quorvel is not running the link waits and asks again, and never probes a port', async (t) => {
  const timers = new ManualTimers();
  const server = await blockPageServer(0, { key: KEY });
  const standIn = await blockPageServer();
  const closed = await freePort();
  t.after(() => Promise.all([server.close(), standIn.close()]));
  const host = nativeHost(() => ({ error: 'Quorvel is not running' }));
  const { link, seen } = watchLink([closed, standIn.port], timers, host.ask);
  t.after(() => link.stop());
  link.start();

  for (const ms of [1000, 2000]) await timers.fire(ms);
  await eventually(() => seen.waits.length === 3, 'the third wait');
  assert.deepEqual(seen.waits, [1000, 2000, 4000]);
  assert.equal(host.asks, 3);
  assert.equal(await link.knownLink(), null);
  assert.equal(seen.logs.length, 1, 'one message however often the host says so');
  assert.match(seen.logs[0], /Quorvel is not running/);

  // The program runs but does not serve the block page: its own reason is told, once.
  host.answer = () => ({ error: 'the block page is not served' });
  await timers.fire(4000);
  await eventually(() => seen.waits.length === 4, 'the fourth wait');
  assert.match(seen.logs[1], /the block page is not served/);

  host.answer = () => ({ port: server.port, key: KEY });
  await timers.fire(8000);
  await eventually(() => seen.lists.length === 2, 'following');
  assert.deepEqual(seen.found, [server.port]);
  assert.deepEqual(standIn.requests, []);
  assert.equal(seen.logs.length, 3);
});

test('a host that fails or does not answer is asked again after a wait; the ports are not probed', async (t) => {
  const timers = new ManualTimers();
  const standIn = await blockPageServer();
  t.after(() => standIn.close());
  const answers = [
    () => Promise.reject(new Error('Native host has exited.')),
    () => new Promise(() => {}),
    () => ({ port: 'eight', key: KEY }),
    () => undefined,
    // an answer no browser gives for a missing host, even with those words in it
    () => ({ status: 'not found' }),
  ];
  const host = nativeHost(() => answers[host.asks - 1]());
  const { link, seen } = watchLink([standIn.port], timers, host.ask);
  t.after(() => link.stop());
  link.start();
  await eventually(() => seen.waits.length === 1, 'the first wait');
  await timers.fire(1000);
  // The second answer never comes: the round gives up at the host's time-out.
  await eventually(() => host.asks === 2, 'the second ask');
  assert.equal(seen.waits.length, 1);
  await timers.fire(TIMING.hostTimeoutMs);
  for (const ms of [2000, 4000, 8000]) await timers.fire(ms);
  await eventually(() => seen.waits.length === 5, 'the fifth wait');
  assert.deepEqual(seen.waits, [1000, 2000, 4000, 8000, 8000]);
  assert.equal(host.asks, 5);
  assert.deepEqual(standIn.requests, []);
  assert.equal(seen.logs.length, 1);
  assert.match(seen.logs[0], /native host failed \(Native host has exited\.\)/);
});

test('without a native host the link searches the ports with no key, and takes the host once it is there', async (t) => {
  for (const missing of [
    'Specified native messaging host not found.',
    'No such native application com.quorvel.app',
    'Access to the specified native messaging host is forbidden.',
  ]) {
    const timers = new ManualTimers();
    const server = await blockPageServer();
    t.after(() => server.close());
    const closed = await freePort();
    const host = nativeHost(() => Promise.reject(new Error(missing)));
    const { link, seen } = watchLink([closed, server.port], timers, host.ask);
    t.after(() => link.stop());
    link.start();

    await eventually(() => seen.lists.length === 2, 'following');
    assert.deepEqual(server.requests.slice(0, 3), ['/api/info', '/api/blocklist', '/api/events']);
    assert.deepEqual(server.state.keys.map(([, key]) => key), [null, null, null], 'no key header');
    assert.deepEqual(await link.knownLink(), { port: server.port, key: null });
    assert.equal(seen.logs.length, 2);
    assert.match(seen.logs[0], new RegExp(`no native host \\(${missing.replace(/\./g, '\\.')}\\)`));
    assert.match(seen.logs[1], new RegExp(`following .*:${server.port} \\(an unverified link`));

    // The program comes up and installs the host; the next round asks it first.
    server.state.key = KEY;
    host.answer = () => ({ port: server.port, key: KEY });
    server.stream().end();
    await timers.fire(1000);
    await eventually(() => server.state.streams.length === 2, 'a second stream');
    assert.deepEqual(server.state.keys.slice(3, 5), [
      ['/api/blocklist', KEY],
      ['/api/events', KEY],
    ]);
    assert.equal(server.requests.filter((url) => url === '/api/info').length, 1, 'no search once the host answers');
    assert.deepEqual(await link.knownLink(), { port: server.port, key: KEY });
    assert.match(seen.logs.at(-1), /following .*verified link through the native host/);
    await link.stop();
  }
});

test('stopping while the host is asked ends at once', async () => {
  const timers = new ManualTimers();
  const host = nativeHost(() => new Promise(() => {}));
  const { link, seen } = watchLink([], timers, host.ask);
  link.start();
  await eventually(() => host.asks === 1, 'the host asked');
  await link.stop();
  assert.deepEqual(seen.waits, []);
  assert.deepEqual(timers.pending, [], 'no time-out left behind');
});
