// Shared by the browser tests: the real backend (quorvel_test_bridge on a temp
// database and a temp hosts file), Debian's Chromium, and polling helpers.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import net from 'node:net';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after } from 'node:test';
import { chromium } from 'playwright-core';

export const BRIDGE = process.env.QUORVEL_TEST_BRIDGE;
export const CHROMIUM = process.env.CHROMIUM || '/usr/bin/chromium';
export const SHOTS = process.env.QUORVEL_SHOTS || '';
/** The built interface the backend serves (the build folder's src/ui-dist). */
export const UI_ROOT = process.env.QUORVEL_UI_ROOT;

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

const pad = (n) => String(n).padStart(2, '0');
/** The local calendar date, as the backend stores days. */
export const localYmd = (d) => `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
export const daysAgo = (n) => {
  const d = new Date();
  d.setDate(d.getDate() - n);
  return localYmd(d);
};

// A Chromium history under `dir`'s HOME: `count` visits per domain, the newest
// now and each older by `spacingUs` microseconds.
export function writeChromiumHistory(dir, visits, spacingUs = 1_000_000) {
  const file = path.join(dir, 'home', '.config', 'chromium', 'Default', 'History');
  mkdirSync(path.dirname(file), { recursive: true });
  const chromiumNow = Date.now() * 1000 + 11_644_473_600_000_000;
  const rows = [];
  for (const [domain, count] of Object.entries(visits)) {
    for (let i = 0; i < count; i++) rows.push(`('https://${domain}/page/${i}', ${chromiumNow - i * spacingUs})`);
  }
  execFileSync('sqlite3', [file, `CREATE TABLE urls (id INTEGER PRIMARY KEY, url TEXT, last_visit_time INTEGER);
    INSERT INTO urls (url, last_visit_time) VALUES ${rows.join(',')};`]);
}

// Fakes the page's clock from now, but from 23:30 at the latest: the minutes a test runs it
// forward must not reach the next day, where the pages rightly read everything afresh.
export function installClock(page) {
  const now = new Date();
  const latest = new Date(now.getFullYear(), now.getMonth(), now.getDate(), 23, 30).getTime();
  return page.clock.install({ time: Math.min(now.getTime(), latest) });
}

/** A screenshot under QUORVEL_SHOTS, when it is set. */
export async function shoot(page, name) {
  if (!SHOTS) return;
  mkdirSync(SHOTS, { recursive: true });
  await page.screenshot({ path: path.join(SHOTS, `${name}.png`) });
}

/** The toast (status or alert) whose text holds `title`. */
export const toast = (page, title) => page.locator('[role="status"], [role="alert"]').filter({ hasText: title }).first();

// Polls read() until its value deep-equals `expected`; fails with the last
// value seen once `timeout` ms have passed.
export async function until(read, expected, what, timeout = 5000) {
  const deadline = Date.now() + timeout;
  let last;
  for (;;) {
    last = await read();
    try {
      assert.deepEqual(last, expected);
      return last;
    } catch (mismatch) {
      if (Date.now() > deadline) {
        mismatch.message = `${what}: still not as expected after ${timeout} ms\n${mismatch.message}`;
        throw mismatch;
      }
    }
    await sleep(25);
  }
}

export function withTimeout(promise, ms, what) {
  let timer;
  const expired = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`timed out after ${ms} ms: ${what}`)), ms);
  });
  return Promise.race([promise, expired]).finally(() => clearTimeout(timer));
}

/** The link socket's name in the runtime folder, where the native host asks. */
const LINK_SOCKET = 'com.quorvel.app.link';

// Asks the program's link socket in `runtimeDir` as the native host does: one
// line of JSON, then the program closes.
export function askLink(runtimeDir) {
  const answer = new Promise((resolve, reject) => {
    const socket = net.connect(path.join(runtimeDir, LINK_SOCKET));
    const chunks = [];
    socket.on('data', (chunk) => chunks.push(chunk));
    socket.on('error', reject);
    socket.on('close', () => {
      try {
        resolve(JSON.parse(Buffer.concat(chunks).toString('utf8')));
      } catch (e) {
        reject(e);
      }
    });
  });
  return withTimeout(answer, 5000, `the link socket in ${runtimeDir}`);
}

// The real backend. `root`: a folder of page files it serves; `blockPage`:
// also start the block-page server, on a free port (true) or on that port; `prepare(dir)`: called
// with the temp folder before the backend starts (HOME and the XDG folders
// point into it, so browser histories and desktop entries are the test's own,
// never the machine's); `args`, `env`: more command-line arguments and
// environment, each a function of the temp folder. Each backend has a private
// runtime folder (`runtimeDir`: its own, or the one given, which a browser
// started earlier may already know), where its link socket hands out the
// extension's key (`extensionKey`, with the block-page server).
export class Bridge {
  static async start({ root = null, blockPage = false, prepare = null, args = () => [], env = () => ({}), runtimeDir = null } = {}) {
    assert.ok(BRIDGE, 'set QUORVEL_TEST_BRIDGE to the quorvel_test_bridge executable');
    const dir = mkdtempSync(path.join(tmpdir(), 'quorvel-browser-'));
    mkdirSync(path.join(dir, 'home', '.config'), { recursive: true });
    if (prepare) prepare(dir);
    // The website blocker rewrites this file and never creates it.
    const hosts = path.join(dir, 'System32', 'drivers', 'etc', 'hosts');
    mkdirSync(path.dirname(hosts), { recursive: true });
    writeFileSync(hosts, '127.0.0.1 localhost\n');
    // Two backends running side by side must not share one link socket.
    if (!runtimeDir) {
      runtimeDir = path.join(dir, 'run');
      mkdirSync(runtimeDir, { mode: 0o700 });
    }
    const clientScript = path.join(dir, 'client.js');
    const argv = ['--db', path.join(dir, 'quorvel.sqlite'), '--client-script', clientScript];
    if (root) argv.push('--root', root);
    if (blockPage) argv.push('--block-page-port', String(blockPage === true ? 0 : blockPage));
    argv.push(...args(dir));
    const child = spawn(BRIDGE, argv, {
      env: {
        ...process.env,
        SystemRoot: dir,
        HOME: path.join(dir, 'home'),
        XDG_CONFIG_HOME: path.join(dir, 'home', '.config'),
        XDG_DATA_HOME: path.join(dir, 'home', '.local', 'share'),
        XDG_DATA_DIRS: path.join(dir, 'system-share'),
        XDG_RUNTIME_DIR: runtimeDir,
        QUORVEL_LOG: 'info',
        QUORVEL_LOG_STYLE: 'never',
        ...env(dir),
      },
      stdio: ['pipe', 'pipe', 'pipe'],
    });
    const bridge = new Bridge(dir, hosts, child);
    bridge.runtimeDir = runtimeDir;
    child.stderr.on('data', (chunk) => { bridge.log += chunk; });
    const ready = new Promise((resolve, reject) => {
      let out = '';
      child.stdout.on('data', (chunk) => {
        out += chunk;
        const page = out.match(/^QUORVEL_BLOCK_PAGE (\d+)$/m);
        const api = out.match(/^QUORVEL_TEST_BRIDGE (\S+)$/m);
        if (api && (page || !blockPage)) resolve({ port: page ? Number(page[1]) : 0, api: api[1] });
      });
      child.on('exit', (code) => reject(new Error(`the test bridge exited (${code}):\n${bridge.log}`)));
    });
    const { port, api } = await withTimeout(ready, 15_000, 'the test bridge to start');
    bridge.port = port;
    bridge.base = `http://127.0.0.1:${port}`;
    bridge.api = api;
    bridge.clientScript = readFileSync(clientScript, 'utf8');
    bridge.token = bridge.clientScript.match(/const token = "([0-9a-f]+)";/)[1];
    if (blockPage) {
      const link = await askLink(runtimeDir).catch((e) => {
        throw new Error(`the link socket: ${e.message}\n${bridge.log}`);
      });
      assert.equal(link.port, port, `the link socket's answer: ${JSON.stringify(link)}`);
      assert.match(link.key, /^[0-9a-f]{64}$/);
      bridge.extensionKey = link.key;
    }
    return bridge;
  }

  constructor(dir, hosts, child) {
    this.dir = dir;
    this.db = path.join(dir, 'quorvel.sqlite');
    this.hosts = hosts;
    this.child = child;
    this.log = '';
  }

  // The page side of the bridge for Playwright's addInitScript: only in this
  // server's pages, not in the blank page a new tab starts with.
  initScript() {
    return { content: `if (location.origin === ${JSON.stringify(new URL(this.api).origin)}) {\n${this.clientScript}\n}` };
  }

  // Writes straight into the backend's database (WAL: the backend may hold it open).
  sql(statements) {
    execFileSync('sqlite3', ['-cmd', '.timeout 5000', this.db, statements], { stdio: ['ignore', 'pipe', 'pipe'] });
  }

  hostsText() {
    return readFileSync(this.hosts, 'utf8');
  }

  /** The header the extension sends once its native host gave it the key. */
  keyHeaders() {
    assert.ok(this.extensionKey, 'the block-page server was not started');
    return { 'X-Quorvel-Key': this.extensionKey };
  }

  // A program command over the test bridge, as the app's own window would send it.
  async invoke(cmd, args) {
    const response = await fetch(`${this.api}/invoke`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'X-Quorvel-Token': this.token },
      body: JSON.stringify({ cmd, args }),
      signal: AbortSignal.timeout(10_000),
    });
    const envelope = await response.json();
    assert.ok(envelope.ok, `${cmd} failed: ${JSON.stringify(envelope)}`);
    return envelope.value;
  }

  // An app-wide event, as the backend (the tray, the monitor) would send it.
  async emit(event, payload = null) {
    const response = await fetch(`${this.api}/emit`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'X-Quorvel-Token': this.token },
      body: JSON.stringify({ event, payload }),
      signal: AbortSignal.timeout(10_000),
    });
    assert.equal(response.status, 200, `emit ${event}: ${await response.text()}`);
  }

  // A GET to the block-page server sent byte for byte as given: a browser would
  // percent-encode '<', '"' and non-ASCII in the address, and the server takes
  // the query as sent. `headers`: more header lines.
  rawGet(target, host = `127.0.0.1:${this.port}`, headers = {}) {
    const reply = new Promise((resolve, reject) => {
      const socket = net.connect(this.port, '127.0.0.1');
      const chunks = [];
      socket.on('connect', () => {
        const more = Object.entries(headers).map(([name, value]) => `${name}: ${value}\r\n`).join('');
        socket.write(Buffer.from(`GET ${target} HTTP/1.1\r\nHost: ${host}\r\n${more}Connection: close\r\n\r\n`, 'utf8'));
      });
      socket.on('data', (chunk) => chunks.push(chunk));
      socket.on('error', reject);
      socket.on('close', () => {
        const text = Buffer.concat(chunks).toString('utf8');
        const split = text.indexOf('\r\n\r\n');
        resolve({ head: text.slice(0, split), body: text.slice(split + 4) });
      });
    });
    return withTimeout(reply, 10_000, `GET ${target}`);
  }

  async stop() {
    const exited = new Promise((resolve) => this.child.once('exit', resolve));
    this.child.stdin.end();  // the bridge serves until its standard input closes
    try {
      await withTimeout(exited, 5000, 'the test bridge to exit once its standard input closed');
    } catch (e) {
      this.child.kill('SIGKILL');
      e.message += `\n--- its log:\n${this.log.split('\n').slice(-20).join('\n')}`;
      throw e;
    } finally {
      rmSync(this.dir, { recursive: true, force: true });
    }
  }
}

export function launchBrowser() {
  return chromium.launch({
    executablePath: CHROMIUM,
    args: [
      '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
    ],
    timeout: 30_000,
  });
}

// One Chromium for a test file: launched on first use, closed after the file's last test.
let fileBrowser = null;
export function sharedBrowser() {
  fileBrowser ??= launchBrowser();
  return fileBrowser;
}
after(async () => {
  if (fileBrowser) await (await fileBrowser.catch(() => null))?.close();
});

// Shows the Chromium steps in the extension guide `guide` (its dialog): the
// guide has a tab per browser found on this machine when it found more than one.
export async function showChromiumSteps(guide) {
  await guide.getByText('Looking for your browsers…').waitFor({ state: 'detached' });
  const tab = guide.getByRole('tab', { name: 'Chromium', exact: true });
  if (await tab.count()) await tab.click();
}

// The real backend serving the built interface to a user past the first run, with
// `settings` stored as well; stopped when test `t` ends (without `t`, by the caller).
// Other options as Bridge.start takes them.
/** Stores a focus profile through the backend: a plain one, but for the `fields` given. */
export function insertFocusProfile(bridge, fields = {}) {
  return bridge.invoke('insert_focus_profile', {
    name: 'Deep writing', description: null, mode: 'deep', durationMinutes: 52, breakMinutes: 17, cycles: 4,
    blockedAppIdsJson: '[]', blockedSitesJson: '[]', applyBlocks: false, locked: false, ...fields,
  });
}

export async function startApp({ t = null, settings = {}, ...options } = {}) {
  assert.ok(UI_ROOT, 'set QUORVEL_UI_ROOT to the built interface (the build folder\'s src/ui-dist)');
  const bridge = await Bridge.start({ root: UI_ROOT, ...options });
  t?.after(() => bridge.stop());
  const stored = { onboarding_completed: 'true', onboarding_step: 'done', ...settings };
  for (const [key, value] of Object.entries(stored)) await bridge.invoke('set_setting', { key, value });
  return bridge;
}

// Loads the app in `page` and waits for `ready(page)` (a locator), when given, and then
// for the boot splash to go.
export async function loadApp(page, bridge, { ready = null } = {}) {
  await page.goto(`${bridge.api}/`);
  if (ready) await ready(page).waitFor();
  await until(() => page.locator('#boot-splash').count(), 0, 'the splash to go');
}

// Opens `bridge`'s app in a fresh browser context of the file's Chromium, closed when
// test `t` ends. `viewport`, `reducedMotion`, `colorScheme`: the context's; `initScript`:
// one more script to run before the page's own; `beforeLoad(page)`: e.g. to fake the
// clock; `load`: 'splash gone' (loadApp, with `ready`), 'started' (only navigated, the
// splash maybe still up) or 'no' (a blank page). `errors` collects the uncaught errors
// and console errors, `lines` every console line, `sent` every program command the page
// sends ({ cmd, args }).
export async function openApp(t, bridge, {
  viewport = { width: 1440, height: 900 },
  reducedMotion = 'reduce',
  colorScheme = null,
  initScript = null,
  beforeLoad = null,
  load = 'splash gone',
  ready = null,
} = {}) {
  const browser = await sharedBrowser();
  const context = await browser.newContext({ viewport, reducedMotion, ...(colorScheme ? { colorScheme } : {}) });
  context.setDefaultTimeout(15_000);
  t.after(() => context.close());
  await context.addInitScript(bridge.initScript());
  if (initScript) await context.addInitScript(initScript);
  const page = await context.newPage();
  if (beforeLoad) await beforeLoad(page);
  const errors = [];
  const lines = [];
  page.on('pageerror', (e) => errors.push(`uncaught: ${e}`));
  page.on('console', (m) => {
    lines.push(m.text());
    if (m.type() === 'error') errors.push(`console: ${m.text()}`);
  });
  const sent = [];
  page.on('request', (r) => {
    if (r.method() !== 'POST' || !r.url().startsWith(`${bridge.api}/invoke`)) return;
    try {
      sent.push(JSON.parse(r.postData() ?? ''));
    } catch {
      // not a command
    }
  });
  if (load === 'splash gone') await loadApp(page, bridge, { ready });
  else if (load === 'started') await page.goto(`${bridge.api}/`);
  else assert.equal(load, 'no', `openApp: unknown load '${load}'`);
  return { context, page, errors, lines, sent };
}
