import assert from 'node:assert/strict';
import { test } from 'node:test';
import { findServer, nextBackoff, ServerLink } from '../src/link.js';
import { eventually, freePort, ManualTimers, replyJson, serve, serveAs, silentPort } from './loopback.mjs';

const SERVICE = 'quorvel-block-page';
// Distinct delays, so a test can tell which timer it fires.
const TIMING = { backoffMinMs: 1000, backoffMaxMs: 8000, infoTimeoutMs: 2500, requestTimeoutMs: 3500, silenceMs: 45_000 };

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
async function blockPageServer(port = 0, { headless = false } = {}) {
  const state = { domains: ['first.test'], streams: [] };
  const server = await serveAs(
    SERVICE,
    (req, res) => {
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

function watchLink(ports, timers) {
  const seen = { logs: [], waits: [], lists: [], found: [], chunks: 0 };
  const link = new ServerLink({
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
