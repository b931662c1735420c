// Shared by the tests: real HTTP servers on loopback ports, and timers that
// fire only when a test says so (so a wait of a minute takes no time).
import http from 'node:http';
import net from 'node:net';

/** A server on 127.0.0.1 (`port`, or an ephemeral one); `handler(req, res)` answers. */
export async function serve(handler, port = 0) {
  const requests = [];
  const sockets = new Set();
  const server = http.createServer((req, res) => {
    requests.push(req.url);
    handler(req, res);
  });
  server.on('connection', (socket) => {
    sockets.add(socket);
    socket.on('close', () => sockets.delete(socket));
  });
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, '127.0.0.1', resolve);
  });
  return {
    port: server.address().port,
    requests,
    close: () =>
      new Promise((resolve) => {
        for (const socket of sockets) socket.destroy();
        server.close(resolve);
      }),
  };
}

/** A server that answers /api/info as `service` and leaves the rest to `handler`. */
export function serveAs(service, handler = (req, res) => res.writeHead(404).end(), port = 0) {
  return serve((req, res) => {
    if (req.url === '/api/info') {
      res.writeHead(200, { 'Content-Type': 'application/json' });
      res.end(JSON.stringify({ port: 8732, service, version: '0.3.2' }));
    } else {
      handler(req, res);
    }
  }, port);
}

export function replyJson(res, value) {
  res.writeHead(200, { 'Content-Type': 'application/json' });
  res.end(JSON.stringify(value));
}

/** A loopback port nothing listens on (it was free a moment ago). */
export async function freePort() {
  const server = net.createServer();
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  await new Promise((resolve) => server.close(resolve));
  return port;
}

/** A port that accepts connections and never answers. */
export async function silentPort() {
  const sockets = new Set();
  const server = net.createServer((socket) => sockets.add(socket));
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  let connections = 0;
  server.on('connection', () => connections++);
  return {
    port: server.address().port,
    get connections() {
      return connections;
    },
    close: () =>
      new Promise((resolve) => {
        for (const socket of sockets) socket.destroy();
        server.close(resolve);
      }),
  };
}

/** Polls `check` until it returns something truthy. */
export async function eventually(check, what, limitMs = 10_000) {
  const deadline = Date.now() + limitMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`never happened: ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 5));
  }
}

/** setTimeout/clearTimeout whose callbacks run when the test fires them. */
export class ManualTimers {
  #pending = new Map();
  #next = 1;
  setTimeout = (fn, ms) => {
    const id = this.#next++;
    this.#pending.set(id, { fn, ms });
    return id;
  };
  clearTimeout = (id) => {
    this.#pending.delete(id);
  };

  /** The delays of the timers set and not yet fired or cleared. */
  get pending() {
    return [...this.#pending.values()].map((t) => t.ms);
  }

  /** Waits until a timer of `ms` is pending, then fires it. */
  async fire(ms) {
    const id = await eventually(
      () => [...this.#pending].find(([, t]) => t.ms === ms)?.[0],
      `a timer of ${ms} ms (pending: ${this.pending.join(', ') || 'none'})`,
    );
    const { fn } = this.#pending.get(id);
    this.#pending.delete(id);
    fn();
  }
}
