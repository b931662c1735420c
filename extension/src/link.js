// Finding the block-page server and following its blocklist. Each round asks
// the native host first: it names the port of the user's own running program
// and the key that program made at its start, sent with every request. Only a
// browser without the host looks over the port list instead. Then the
// blocklist, then the event stream until it ends, and another round after a
// growing wait. Fetch, timers and the host come from outside so node runs this
// against real loopback servers.

import {
  BACKOFF_MAX_MS,
  BACKOFF_MIN_MS,
  HOST_TIMEOUT_MS,
  INFO_TIMEOUT_MS,
  KEY_HEADER,
  REQUEST_TIMEOUT_MS,
  SERVER_PORTS,
  SERVICE_NAME,
  STREAM_SILENCE_MS,
} from './config.js';
import { parseBlocklist } from './rules.js';
import { EventStreamParser } from './sse.js';

export const serverUrl = (port, path) => `http://127.0.0.1:${port}${path}`;

/** The headers that carry `key`; none without one. */
export const keyHeaders = (key) => (key ? { [KEY_HEADER]: key } : {});

/** The wait after `previousMs` (0 for the first): doubling from `min`, capped at `max`. */
export function nextBackoff(previousMs, min = BACKOFF_MIN_MS, max = BACKOFF_MAX_MS) {
  return previousMs > 0 ? Math.min(previousMs * 2, max) : min;
}

function defaultTimers() {
  return { setTimeout: globalThis.setTimeout.bind(globalThis), clearTimeout: globalThis.clearTimeout.bind(globalThis) };
}

class HttpError extends Error {
  constructor(url, status) {
    super(`${url}: HTTP ${status}`);
    this.status = status;
  }
}

// GET a JSON reply, given up after `timeoutMs` or when `signal` aborts.
async function getJson(fetchFn, timers, url, timeoutMs, signal, headers = {}) {
  const controller = new AbortController();
  const abort = () => controller.abort();
  signal?.addEventListener('abort', abort);
  const timer = timers.setTimeout(abort, timeoutMs);
  try {
    const response = await fetchFn(url, { signal: controller.signal, cache: 'no-store', headers });
    if (!response.ok) throw new HttpError(url, response.status);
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

/**
 * Whether a refused native message means the host is not there for this
 * extension (no manifest, or one that does not allow it, or no program to
 * start) rather than a host that ran and failed. The browsers word it their
 * own way and may change it, so this matches loosely.
 */
export function hostMissing(err) {
  const text = String(err?.message ?? err ?? '');
  return /not found|no such native|forbidden|not allowed|does not have permission|not installed|failed to start/i.test(text);
}

// A key as it can stand in a header.
const KEY_TEXT = /^[\x21-\x7e]{1,256}$/;

/** The host's answer as {port, key}, or {error}; anything else is a failed host. */
export function parseHostReply(reply) {
  if (reply && typeof reply === 'object') {
    const { port, key, error } = reply;
    if (Number.isInteger(port) && port > 0 && port < 65536 && typeof key === 'string' && KEY_TEXT.test(key)) {
      return { port, key };
    }
    if (typeof error === 'string' && error !== '') return { error };
  }
  throw new Error(`unexpected answer ${JSON.stringify(reply) ?? String(reply)}`);
}

export class ServerLink {
  /** The port of the server followed now, or null. */
  port = null;
  /** The key sent to it, or null when it was found by its port alone. */
  key = null;

  #o;
  #running = false;
  #stopped = false;
  #attempt = null;
  #wake = null;
  #abort = null;
  #state = 'unknown';
  #withoutHost = false;
  #done = Promise.resolve();

  /**
   * askHost() sends {ask:'link'} to the native host and resolves to its
   * answer (null when the browser offers no native messaging);
   * onBlocklist(list, port) gets each blocklist read (checked by
   * parseBlocklist); onFound(port) runs when the server is found after
   * having been lost; onChunk() runs on each piece of the event stream;
   * onWait(ms) is told of each wait before a retry; log(message) is told
   * once each time the state changes.
   */
  constructor({
    askHost = null,
    ports = SERVER_PORTS,
    fetch: fetchFn = globalThis.fetch.bind(globalThis),
    timers = defaultTimers(),
    backoffMinMs = BACKOFF_MIN_MS,
    backoffMaxMs = BACKOFF_MAX_MS,
    hostTimeoutMs = HOST_TIMEOUT_MS,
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
      askHost, ports, fetch: fetchFn, timers, backoffMinMs, backoffMaxMs, hostTimeoutMs, infoTimeoutMs,
      requestTimeoutMs, silenceMs, onBlocklist, onFound, onChunk, onWait, log,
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

  /** The server's {port, key}: known now, or found by the round under way; else null. */
  async knownLink() {
    if (this.port !== null) return { port: this.port, key: this.key };
    if (this.#attempt) return await this.#attempt;
    return null;
  }

  /** The server's port: known now, or found by the round under way; else null. */
  async knownPort() {
    return (await this.knownLink())?.port ?? null;
  }

  async #run() {
    let delay = 0;
    // The key a refusal came with; the same key again means a wait, not a tight loop.
    let refusedKey = null;
    while (!this.#stopped) {
      this.#abort = new AbortController();
      const { signal } = this.#abort;
      const o = this.#o;
      const round = this.#locate(signal);
      this.#attempt = round.then((r) => r.link ?? null);
      const { link, error, failed } = await round;
      this.#attempt = null;
      if (this.#stopped) break;
      if (link) {
        this.port = link.port;
        this.key = link.key;
        let refused = false;
        try {
          await this.#follow(link, signal, () => {
            delay = 0;
            refusedKey = null;
            this.#found(link);
          });
        } catch (err) {
          refused = err instanceof KeyRefused;
        }
        this.port = null;
        this.key = null;
        this.#abort.abort();
        if (this.#stopped) break;
        if (refused) {
          // The program started again and made a new key: ask for it at once.
          this.#tell('refused', 'Quorvel: the block-page server refused the key; asking the native host again');
          if (link.key !== refusedKey) {
            refusedKey = link.key;
            continue;
          }
        } else {
          this.#lost(link.key ? [link.port] : o.ports);
        }
      } else if (error !== undefined) {
        this.#tell(`waiting ${error}`, `Quorvel: ${error} (so says the native host); asking again in the background`);
      } else if (failed !== undefined) {
        this.#tell('host failed', `Quorvel: the native host failed (${failed}); asking again in the background`);
      } else {
        this.#lost(o.ports);
      }
      delay = nextBackoff(delay, o.backoffMinMs, o.backoffMaxMs);
      await this.#sleep(delay);
    }
  }

  // One round's way to the server: the host's answer, or the port search when
  // there is no host. Resolves to {link} (found), {error} (the host says
  // why not), {failed} (the host did not answer) or {} (nothing found).
  async #locate(signal) {
    if (!this.#o.askHost) return this.#search(signal);
    let answer;
    try {
      answer = await this.#askHost(signal);
    } catch (err) {
      if (signal.aborted) return {};
      if (hostMissing(err)) {
        this.#hostPresent(false, err);
        return this.#search(signal);
      }
      this.#hostPresent(true);
      return { failed: String(err?.message ?? err) };
    }
    this.#hostPresent(true);
    try {
      const reply = parseHostReply(answer);
      return reply.error !== undefined ? { error: reply.error } : { link: reply };
    } catch (err) {
      return { failed: err.message };
    }
  }

  // Over the port list, for a browser without the host: no key to send.
  async #search(signal) {
    const o = this.#o;
    const port = await findServer({ ports: o.ports, fetch: o.fetch, timers: o.timers, timeoutMs: o.infoTimeoutMs, signal });
    return port === null ? {} : { link: { port, key: null } };
  }

  // The host's answer, given up after the time-out or when `signal` aborts.
  #askHost(signal) {
    const o = this.#o;
    return new Promise((resolve, reject) => {
      const settle = (fn) => (value) => {
        o.timers.clearTimeout(timer);
        signal.removeEventListener('abort', stopped);
        fn(value);
      };
      const stopped = settle(() => reject(new Error('stopped')));
      const timer = o.timers.setTimeout(settle(() => reject(new Error(`no answer in ${o.hostTimeoutMs} ms`))), o.hostTimeoutMs);
      signal.addEventListener('abort', stopped);
      Promise.resolve()
        .then(() => o.askHost())
        .then(settle(resolve), settle(reject));
    });
  }

  // Told when the host turns out missing, first or after it was there.
  #hostPresent(present, err) {
    if (present === !this.#withoutHost) return;
    this.#withoutHost = !present;
    if (present) return;
    this.#o.log(`Quorvel: no native host (${err?.message ?? err}); looking for the block-page server on its ports`);
  }

  #tell(state, message) {
    if (this.#state === state) return false;
    this.#state = state;
    this.#o.log(message);
    return true;
  }

  #found({ port, key }) {
    const how = key ? 'a verified link through the native host' : 'an unverified link, found on its port';
    if (this.#tell(`found ${key ? 'verified' : 'unverified'}`, `Quorvel: following the block-page server on 127.0.0.1:${port} (${how})`)) {
      this.#o.onFound(port);
    }
  }

  #lost(ports) {
    this.#tell(
      'lost',
      `Quorvel: block-page server not reachable on 127.0.0.1 (ports ${ports.join(', ')}); retrying in the background`,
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

  async #readBlocklist({ port, key }, signal) {
    const o = this.#o;
    const url = serverUrl(port, '/api/blocklist');
    try {
      return parseBlocklist(await getJson(o.fetch, o.timers, url, o.requestTimeoutMs, signal, keyHeaders(key)));
    } catch (err) {
      throw refusal(key, err);
    }
  }

  // The blocklist once, then the event stream until it ends. `onFollowing`
  // runs once the first blocklist is in. Throws KeyRefused when the server
  // refused the key on any request.
  async #follow(link, signal, onFollowing) {
    const o = this.#o;
    const { port, key } = link;
    await o.onBlocklist(await this.#readBlocklist(link, signal), port);
    onFollowing();

    // Silence past the keep-alive interval, before the reply or in it, ends the stream.
    const stream = new AbortController();
    const end = () => stream.abort();
    let refused = null;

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
            await o.onBlocklist(await this.#readBlocklist(link, signal), port);
          } catch (err) {
            // The last rules stay; the next event or reconnect reads again.
            // A refused key ends the stream: its server is not the one that made it.
            if (err instanceof KeyRefused) {
              refused = err;
              end();
            }
          }
        } while (again && !signal.aborted && !refused);
        reading = null;
      })();
    };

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
        headers: { Accept: 'text/event-stream', ...keyHeaders(key) },
      });
      if (!response.ok || !response.body) throw refusal(key, new HttpError('event stream', response.status));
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
    } catch (err) {
      throw refused ?? err;
    } finally {
      o.timers.clearTimeout(silence);
      signal.removeEventListener('abort', end);
      stream.abort();
      if (reading) await reading;
    }
    if (refused) throw refused;
  }
}

class KeyRefused extends Error {}

// A 403 to a request that carried a key is the key's refusal; anything else stays as it was.
function refusal(key, err) {
  return key && err instanceof HttpError && err.status === 403 ? new KeyRefused(err.message) : err;
}
