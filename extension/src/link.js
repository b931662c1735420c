// Finding the block-page server and following its blocklist: discovery over the
// port list, the blocklist, then the event stream until it ends, and back to
// discovery with a growing wait. Fetch and timers come from outside so node
// runs this against real loopback servers.

import {
  BACKOFF_MAX_MS,
  BACKOFF_MIN_MS,
  INFO_TIMEOUT_MS,
  REQUEST_TIMEOUT_MS,
  SERVER_PORTS,
  SERVICE_NAME,
  STREAM_SILENCE_MS,
} from './config.js';
import { parseBlocklist } from './rules.js';
import { EventStreamParser } from './sse.js';

export const serverUrl = (port, path) => `http://127.0.0.1:${port}${path}`;

/** The wait after `previousMs` (0 for the first): doubling from `min`, capped at `max`. */
export function nextBackoff(previousMs, min = BACKOFF_MIN_MS, max = BACKOFF_MAX_MS) {
  return previousMs > 0 ? Math.min(previousMs * 2, max) : min;
}

function defaultTimers() {
  return { setTimeout: globalThis.setTimeout.bind(globalThis), clearTimeout: globalThis.clearTimeout.bind(globalThis) };
}

// GET a JSON reply, given up after `timeoutMs` or when `signal` aborts.
async function getJson(fetchFn, timers, url, timeoutMs, signal) {
  const controller = new AbortController();
  const abort = () => controller.abort();
  signal?.addEventListener('abort', abort);
  const timer = timers.setTimeout(abort, timeoutMs);
  try {
    const response = await fetchFn(url, { signal: controller.signal, cache: 'no-store' });
    if (!response.ok) throw new Error(`${url}: HTTP ${response.status}`);
    return await response.json();
  } finally {
    timers.clearTimeout(timer);
    signal?.removeEventListener('abort', abort);
  }
}

/**
 * The first port in `ports` whose /api/info names our service, or null. A
 * port that refuses, times out or answers for another program is skipped.
 */
export async function findServer({
  ports = SERVER_PORTS,
  fetch: fetchFn = globalThis.fetch,
  timers = defaultTimers(),
  timeoutMs = INFO_TIMEOUT_MS,
  signal,
} = {}) {
  for (const port of ports) {
    if (signal?.aborted) return null;
    try {
      const info = await getJson(fetchFn, timers, serverUrl(port, '/api/info'), timeoutMs, signal);
      if (info && info.service === SERVICE_NAME) return port;
    } catch {
      // Nothing of ours there; the next port may be.
    }
  }
  return null;
}

export class ServerLink {
  /** The port of the server followed now, or null. */
  port = null;

  #o;
  #running = false;
  #stopped = false;
  #attempt = null;
  #wake = null;
  #abort = null;
  #state = 'unknown';
  #done = Promise.resolve();

  /**
   * onBlocklist(list, port) gets each blocklist read (checked by
   * parseBlocklist); onFound(port) runs when the server is found after
   * having been lost; onChunk() runs on each piece of the event stream;
   * onWait(ms) is told of each wait before a retry; log(message) is told
   * once when the server is lost and once when it is found.
   */
  constructor({
    ports = SERVER_PORTS,
    fetch: fetchFn = globalThis.fetch.bind(globalThis),
    timers = defaultTimers(),
    backoffMinMs = BACKOFF_MIN_MS,
    backoffMaxMs = BACKOFF_MAX_MS,
    infoTimeoutMs = INFO_TIMEOUT_MS,
    requestTimeoutMs = REQUEST_TIMEOUT_MS,
    silenceMs = STREAM_SILENCE_MS,
    onBlocklist = async () => {},
    onFound = () => {},
    onChunk = () => {},
    onWait = () => {},
    log = (message) => console.info(message),
  } = {}) {
    this.#o = {
      ports, fetch: fetchFn, timers, backoffMinMs, backoffMaxMs, infoTimeoutMs, requestTimeoutMs, silenceMs,
      onBlocklist, onFound, onChunk, onWait, log,
    };
  }

  /** Starts following the server; later calls do nothing. */
  start() {
    if (this.#running || this.#stopped) return;
    this.#running = true;
    this.#done = this.#run()
      .catch((err) => this.#o.log(`Quorvel: stopped following the block-page server: ${err}`))
      .finally(() => {
        this.#running = false;
      });
  }

  /** Stops for good and resolves once everything is closed. */
  stop() {
    this.#stopped = true;
    this.#abort?.abort();
    this.#wake?.();
    return this.#done;
  }

  /** The server's port: known now, or found by the search under way; else null. */
  async knownPort() {
    if (this.port !== null) return this.port;
    if (this.#attempt) return await this.#attempt;
    return null;
  }

  async #run() {
    let delay = 0;
    while (!this.#stopped) {
      this.#abort = new AbortController();
      const { signal } = this.#abort;
      const o = this.#o;
      this.#attempt = findServer({ ports: o.ports, fetch: o.fetch, timers: o.timers, timeoutMs: o.infoTimeoutMs, signal });
      const port = await this.#attempt;
      this.#attempt = null;
      if (this.#stopped) break;
      if (port !== null) {
        this.port = port;
        try {
          await this.#follow(port, signal, () => {
            delay = 0;
            this.#found(port);
          });
        } catch {
          // Ended or failed; either way the search starts again.
        }
        this.port = null;
        this.#abort.abort();
        if (this.#stopped) break;
      }
      this.#lost();
      delay = nextBackoff(delay, o.backoffMinMs, o.backoffMaxMs);
      await this.#sleep(delay);
    }
  }

  #found(port) {
    if (this.#state === 'found') return;
    this.#state = 'found';
    this.#o.log(`Quorvel: following the block-page server on 127.0.0.1:${port}`);
    this.#o.onFound(port);
  }

  #lost() {
    if (this.#state === 'lost') return;
    this.#state = 'lost';
    this.#o.log(
      `Quorvel: block-page server not reachable on 127.0.0.1 (ports ${this.#o.ports.join(', ')}); retrying in the background`,
    );
  }

  #sleep(ms) {
    this.#o.onWait(ms);
    return new Promise((resolve) => {
      const timer = this.#o.timers.setTimeout(() => {
        this.#wake = null;
        resolve();
      }, ms);
      this.#wake = () => {
        this.#o.timers.clearTimeout(timer);
        this.#wake = null;
        resolve();
      };
    });
  }

  async #readBlocklist(port, signal) {
    const o = this.#o;
    const reply = await getJson(o.fetch, o.timers, serverUrl(port, '/api/blocklist'), o.requestTimeoutMs, signal);
    return parseBlocklist(reply);
  }

  // The blocklist once, then the event stream until it ends. `onFollowing`
  // runs once the first blocklist is in.
  async #follow(port, signal, onFollowing) {
    const o = this.#o;
    await o.onBlocklist(await this.#readBlocklist(port, signal), port);
    onFollowing();

    // Change events may come faster than the blocklist is read: one read at a
    // time, and one more after it when an event came meanwhile.
    let reading = null;
    let again = false;
    const refresh = () => {
      if (reading) {
        again = true;
        return;
      }
      reading = (async () => {
        do {
          again = false;
          try {
            await o.onBlocklist(await this.#readBlocklist(port, signal), port);
          } catch {
            // The last rules stay; the next event or reconnect reads again.
          }
        } while (again && !signal.aborted);
        reading = null;
      })();
    };

    // Silence past the keep-alive interval, before the reply or in it, ends the stream.
    const stream = new AbortController();
    const end = () => stream.abort();
    signal.addEventListener('abort', end);
    let silence = null;
    const watch = () => {
      o.timers.clearTimeout(silence);
      silence = o.timers.setTimeout(end, o.silenceMs);
    };
    try {
      watch();
      const response = await o.fetch(serverUrl(port, '/api/events'), {
        signal: stream.signal,
        cache: 'no-store',
        headers: { Accept: 'text/event-stream' },
      });
      if (!response.ok || !response.body) throw new Error(`event stream: HTTP ${response.status}`);
      const reader = response.body.getReader();
      const decoder = new TextDecoder();
      const parser = new EventStreamParser();
      for (;;) {
        const { done, value } = await reader.read();
        if (done) break;
        watch();
        o.onChunk();
        for (const event of parser.push(decoder.decode(value, { stream: true }))) {
          if (event.type === 'blocklist-changed') refresh();
        }
      }
    } finally {
      o.timers.clearTimeout(silence);
      signal.removeEventListener('abort', end);
      stream.abort();
      if (reading) await reading;
    }
  }
}
