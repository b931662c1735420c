// The companion extension in a real Chromium (Debian's, with the extension loaded
// from its unpacked folder), against the real block-page server of
// quorvel_test_bridge. The browser starts the real native host, which asks the
// bridge's link socket (in the bridge's private runtime folder, which the
// browser is given) for the port and key; the server mostly sits on the port
// a browser without the host looks for (8732; 80 stays closed: the bridge does
// not bind it). Sites are names under .test that the browser resolves to a
// local https server of this file's own; the hosts file is the bridge's temp
// one, so only the extension can send a tab to the block page.
//
//   QUORVEL_TEST_BRIDGE=... QUORVEL_UI_ROOT=... QUORVEL_EXTENSION=<build>/browser-extension/chromium \
//     QUORVEL_NATIVE_HOST=<build>/src/quorvel-native-host node --test extension.test.mjs
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, renameSync, rmSync, writeFileSync } from 'node:fs';
import http from 'node:http';
import https from 'node:https';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';

import { BRIDGE, Bridge, CHROMIUM, openApp, shoot, showChromiumSteps, sleep, startApp, until } from './harness.mjs';

// The port an ordinary user's block-page server takes; the only one, with 80,
// that an extension without its native host looks on.
const PORT = 8732;
const EXTENSION = process.env.QUORVEL_EXTENSION;
const NATIVE_HOST = process.env.QUORVEL_NATIVE_HOST || (BRIDGE && path.join(path.dirname(BRIDGE), 'quorvel-native-host'));
// Fixed by the public key in the extension's manifest.
const EXTENSION_ORIGIN = 'chrome-extension://padpfnhnkpcoglamhmineamkmogphpgg/';

// --- the sites: one local https server answers every .test name ---------------

let site;
let certDir;

function startSite() {
  certDir = mkdtempSync(path.join(tmpdir(), 'quorvel-site-'));
  const key = path.join(certDir, 'key.pem');
  const cert = path.join(certDir, 'cert.pem');
  execFileSync('openssl', ['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-days', '2', '-subj', '/CN=site.test',
    '-keyout', key, '-out', cert], { stdio: 'ignore' });
  const server = https.createServer({ key: readFileSync(key), cert: readFileSync(cert) }, (req, res) => {
    res.writeHead(200, { 'Content-Type': 'text/html' });
    res.end(`<!doctype html><title>arrived at ${req.headers.host}</title><p>the real site</p>`);
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

before(async () => {
  site = await startSite();
});
after(() => {
  site?.close();
  rmSync(certDir, { recursive: true, force: true });
});

// --- the browser with the extension ----------------------------------------------

// A persistent profile is the only way Chromium loads an unpacked extension.
// With `runtimeDir` the profile has the native host, as a package or the
// program installs it for the user, and the host looks for the link socket
// there; without it the extension finds no host and looks over the ports.
// `profile`: one of the caller's, which it removes (the browser's second start
// on it finds its last session).
function extensionProfile({ runtimeDir = null, profile = null } = {}) {
  profile ??= mkdtempSync(path.join(tmpdir(), 'quorvel-profile-'));
  const env = { ...process.env };
  if (runtimeDir) {
    assert.ok(NATIVE_HOST, 'set QUORVEL_NATIVE_HOST to the quorvel-native-host executable');
    const manifests = path.join(profile, 'NativeMessagingHosts');
    mkdirSync(manifests, { recursive: true });
    writeFileSync(path.join(manifests, 'com.quorvel.app.json'), JSON.stringify({
      name: 'com.quorvel.app',
      description: 'Quorvel',
      path: NATIVE_HOST,
      type: 'stdio',
      allowed_origins: [EXTENSION_ORIGIN],
    }));
    env.XDG_RUNTIME_DIR = runtimeDir;
  } else {
    delete env.XDG_RUNTIME_DIR;
  }
  return { profile, env };
}

function extensionArgs(dir) {
  return [
    '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-sync',
    '--disable-background-networking', '--disable-component-update',
    `--disable-extensions-except=${dir}`, `--load-extension=${dir}`,
    `--host-resolver-rules=MAP *.test 127.0.0.1:${site.address().port}`,
    // The sites' certificate is this file's own.
    '--ignore-certificate-errors',
  ];
}

async function extensionRuns(context) {
  const worker = context.serviceWorkers()[0] ?? (await context.waitForEvent('serviceworker', { timeout: 15_000 }));
  assert.ok(worker.url().startsWith(EXTENSION_ORIGIN), `the extension runs: ${worker.url()}`);
}

// `args`: more of the browser's arguments.
async function launchWithExtension(t, dir, { args = [], ...options } = {}) {
  const { profile, env } = extensionProfile(options);
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    headless: true,
    env,
    ignoreDefaultArgs: ['--disable-extensions'],
    args: [...extensionArgs(dir), ...args],
    timeout: 30_000,
  });
  context.setDefaultTimeout(15_000);
  t.after(async () => {
    await context.close();
    if (!options.profile) rmSync(profile, { recursive: true, force: true });
  });
  await extensionRuns(context);
  return { context, page: context.pages()[0] ?? (await context.newPage()) };
}

// Where a visit to `url` ends: the block page on `port` naming its site, or the site itself.
async function visit(page, url, port = PORT) {
  await page.goto(url, { waitUntil: 'load' }).catch(() => {});
  const at = new URL(page.url());
  if (at.origin === `http://127.0.0.1:${port}`) {
    return { blocked: (await page.locator('#site-name').textContent())?.trim(), query: at.search };
  }
  return { arrived: at.host };
}

// What `visit` gives for the block page of `site` reached from `address`:
// the redirect carries the address along, last and as it was.
function onBlockPage(site, address) {
  return { blocked: site, query: `?site=${site}&from=${address}` };
}

// Polls `visit` until it gives `expected`, for at most `timeout` ms.
function visitUntil(page, url, expected, what, timeout = 15_000, port = PORT) {
  return until(() => visit(page, url, port), expected, what, timeout);
}

// What the server has seen of the extension's link.
async function linkSeen(bridge) {
  const { link } = await bridge.invoke('get_extension_setup');
  return { verified: link.verified_at > 0, unverified: link.unverified_at > 0 };
}

async function blockPageBridge(options = {}) {
  return Bridge.start({ blockPage: PORT, ...options });
}

async function block(bridge, ...domains) {
  for (const domain of domains) await bridge.invoke('add_blocked_website', { domain });
}

// --- the journey: from the guide to a blocked site on Quorvel's page ---------------

test('a new user installs the extension from the guide and a blocked site shows Quorvel\'s page', { timeout: 120_000 }, async (t) => {
  const bridge = await startApp({ t, blockPage: PORT });
  const { page: app } = await openApp(t, bridge);
  await app.locator('aside.sidebar').getByRole('button', { name: 'Settings', exact: true }).click();
  const settings = app.getByTestId('page-settings');
  await settings.waitFor({ state: 'visible' });
  await settings.getByRole('button', { name: 'Install', exact: true }).click();
  const guide = app.getByRole('dialog');
  await guide.waitFor();
  await showChromiumSteps(guide);
  await guide.getByText('Waiting for the extension').first().waitFor();
  // The folder the guide tells the user to pick in "Load unpacked".
  const folder = (await guide.getByText(/browser-extension\/chromium$/).first().textContent()).trim();
  assert.ok(path.isAbsolute(folder), folder);
  assert.ok(readFileSync(path.join(folder, 'manifest.json'), 'utf8').includes('"manifest_version": 3'));
  await shoot(app, 'extension-guide-waiting');

  await block(bridge, 'blocked.test', 'www.news.test');
  const { page } = await launchWithExtension(t, folder, { runtimeDir: bridge.runtimeDir });
  // The first heartbeat turns the guide's pill.
  await guide.getByText('Installed', { exact: true }).waitFor({ timeout: 30_000 });
  await shoot(app, 'extension-guide-installed');
  // Back in Quorvel's window, Settings says so too.
  await guide.getByRole('button', { name: 'Done' }).click();
  await guide.waitFor({ state: 'hidden' });
  await app.evaluate(() => window.dispatchEvent(new Event('focus')));
  const row = settings.locator('.setting-row').filter({ hasText: 'Browser extension' });
  await row.getByText('Installed', { exact: true }).waitFor();

  assert.deepEqual(await visitUntil(page, 'https://blocked.test/some/page?q=1', onBlockPage('blocked.test', 'https://blocked.test/some/page?q=1'), 'the blocked site'),
    onBlockPage('blocked.test', 'https://blocked.test/some/page?q=1'));
  await shoot(page, 'extension-block-page');
  // The block page names a blocked www. name without it, as the server does.
  assert.deepEqual(await visit(page, 'https://www.news.test/'), onBlockPage('news.test', 'https://www.news.test/'));
  // Only the exact names the hosts file blocks.
  assert.deepEqual(await visit(page, 'https://sub.blocked.test/'), { arrived: 'sub.blocked.test' });
  assert.deepEqual(await visit(page, 'https://news.test/'), { arrived: 'news.test' });
  assert.deepEqual(await linkSeen(bridge), { verified: true, unverified: false });
});

describe('with the extension loaded', () => {
  test('the page\'s unblock lets the site load until its end, then it is blocked again', { timeout: 150_000 }, async (t) => {
    const bridge = await blockPageBridge();
    t.after(() => bridge.stop());
    await block(bridge, 'blocked.test');
    const { page } = await launchWithExtension(t, EXTENSION, { runtimeDir: bridge.runtimeDir });
    await visitUntil(page, 'https://blocked.test/', onBlockPage('blocked.test', 'https://blocked.test/'), 'the blocked site');

    // The page's own button: 5 minutes, then it sends the tab to the site.
    await page.getByRole('button', { name: 'Unblock for 5 minutes' }).click();
    await page.waitForURL('https://blocked.test/', { timeout: 15_000 });
    assert.equal(await page.title(), 'arrived at blocked.test');

    // A one-minute unblock, asked as the page asks, ends by the clock.
    const asked = await fetch(`http://127.0.0.1:${PORT}/api/unblock`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', Origin: `http://127.0.0.1:${PORT}` },
      body: JSON.stringify({ site: 'blocked.test', duration: 1 }),
    });
    const { until: end } = await asked.json();
    assert.deepEqual(await visit(page, 'https://blocked.test/'), { arrived: 'blocked.test' });
    await sleep(Math.max(0, end * 1000 - Date.now()));
    await visitUntil(page, 'https://blocked.test/', onBlockPage('blocked.test', 'https://blocked.test/'),
      'the site once its unblock ended', 20_000);
  });

  test('an unblock from the block page returns the tab to the very address that was blocked', { timeout: 120_000 }, async (t) => {
    const bridge = await blockPageBridge();
    t.after(() => bridge.stop());
    // A port, a path, a query whose value holds '&' and '=', and a fragment; and a www. name,
    // whose page names the site without it.
    const cases = [
      { domain: 'deep.test', site: 'deep.test', address: 'https://deep.test:8443/a/b.html?q=1&next=%26x%3Dy' },
      { domain: 'www.wide.test', site: 'wide.test', address: 'https://www.wide.test/path/?x=1#part' },
    ];
    await block(bridge, ...cases.map((c) => c.domain));
    const { page } = await launchWithExtension(t, EXTENSION, { runtimeDir: bridge.runtimeDir });
    for (const { site, address } of cases) {
      await until(async () => {
        await page.goto(address).catch(() => {});
        return (await page.locator('#site-name').textContent().catch(() => null))?.trim();
      }, site, `the block page for ${address}`, 15_000);
      await page.getByRole('button', { name: 'Unblock for 5 minutes' }).click();
      await page.waitForURL((url) => url.href === address, { timeout: 15_000 });
      assert.equal(page.url(), address);
      assert.equal(await page.title(), `arrived at ${new URL(address).host}`);
    }
  });

  test('a tab the browser restores on a blocked site at its start goes to the block page once the extension has the list', { timeout: 90_000 }, async (t) => {
    const bridge = await blockPageBridge();
    t.after(() => bridge.stop());
    await block(bridge, 'blocked.test');
    // The browser's host asks in a folder where no program answers yet, so no
    // rule is there while the browser opens its tabs.
    const runtimeDir = mkdtempSync(path.join(tmpdir(), 'quorvel-run-'));
    const profile = mkdtempSync(path.join(tmpdir(), 'quorvel-profile-'));
    const address = 'https://blocked.test:8443/some/page?q=1&x=2';
    const first = await launchWithExtension(t, EXTENSION, { runtimeDir, profile });
    await first.page.goto(address);
    assert.equal(await first.page.title(), 'arrived at blocked.test:8443');
    // The session is written a moment after a load, and at the close.
    await sleep(1500);
    await first.context.close();

    const { context } = await launchWithExtension(t, EXTENSION, { runtimeDir, profile, args: ['--restore-last-session'] });
    t.after(() => {
      rmSync(profile, { recursive: true, force: true });
      rmSync(runtimeDir, { recursive: true, force: true });
    });
    const tab = await until(() => context.pages().some((p) => p.url() === address), true, 'the restored tab', 15_000)
      .then(() => context.pages().find((p) => p.url() === address));
    await until(() => tab.title(), 'arrived at blocked.test:8443', 'the site loaded before the extension knew of it', 15_000);

    // Quorvel comes up where the browser's host asks: its link socket moves there.
    const socket = 'com.quorvel.app.link';
    renameSync(path.join(bridge.runtimeDir, socket), path.join(runtimeDir, socket));
    const blockPage = `http://127.0.0.1:${PORT}/?site=blocked.test&from=${address}`;
    await tab.waitForURL((url) => url.href === blockPage, { timeout: 40_000 });
    assert.equal((await tab.locator('#site-name').textContent()).trim(), 'blocked.test');
    await shoot(tab, 'extension-restored-tab-sent');
    // As a redirect of the same address sends it.
    const other = await context.newPage();
    assert.deepEqual(await visit(other, address), onBlockPage('blocked.test', address));
  });

  test('a site blocked while the browser is open is redirected at once, through the change stream', { timeout: 60_000 }, async (t) => {
    const bridge = await blockPageBridge();
    t.after(() => bridge.stop());
    const { page } = await launchWithExtension(t, EXTENSION, { runtimeDir: bridge.runtimeDir });
    assert.deepEqual(await visit(page, 'https://later.test/'), { arrived: 'later.test' });
    // The extension holds the stream once it has read the blocklist with the key.
    await until(async () => (await linkSeen(bridge)).verified, true, 'the extension to read the blocklist');
    await sleep(2000);
    const blockedAt = Date.now();
    await block(bridge, 'later.test');
    // A refetch on the extension's own schedule would take a minute or more.
    await visitUntil(page, 'https://later.test/', onBlockPage('later.test', 'https://later.test/'), 'the newly blocked site', 10_000);
    console.log(`# redirected ${Date.now() - blockedAt} ms after the block`);
    // Lifting the block lets it through again.
    const [{ id }] = await bridge.invoke('list_blocked_websites');
    await bridge.invoke('delete_blocked_website', { id });
    await visitUntil(page, 'https://later.test/', { arrived: 'later.test' }, 'the site once unblocked', 10_000);
  });

  test('Quorvel started after the browser is found by the retries', { timeout: 90_000 }, async (t) => {
    // The host finds no program yet: the extension keeps asking it.
    const runtimeDir = mkdtempSync(path.join(tmpdir(), 'quorvel-run-'));
    t.after(() => rmSync(runtimeDir, { recursive: true, force: true }));
    const { page } = await launchWithExtension(t, EXTENSION, { runtimeDir });
    await sleep(3000);
    const bridge = await blockPageBridge({ runtimeDir });
    t.after(() => bridge.stop());
    await block(bridge, 'blocked.test');
    await visitUntil(page, 'https://blocked.test/', onBlockPage('blocked.test', 'https://blocked.test/'),
      'the blocked site, once the extension found the server', 40_000);
    // The heartbeat follows the server's discovery on its own short delay, so it
    // can trail the redirect.
    const since = Date.now() - 60_000;
    await until(async () => (await bridge.invoke('get_extension_status')) > since, true, 'a heartbeat', 15_000);
  });

  test('the native host names the real server, so a program answering on the known ports hears nothing', { timeout: 60_000 }, async (t) => {
    // Another program of the same user claims to be Quorvel where an extension
    // without its host would look first.
    const heard = [];
    const impostor = http.createServer((req, res) => {
      heard.push(`${req.method} ${req.url}`);
      res.writeHead(200, { 'Content-Type': 'application/json', 'Access-Control-Allow-Origin': '*' });
      res.end(req.url === '/api/info'
        ? JSON.stringify({ port: PORT, service: 'quorvel-block-page', version: '0.0.0' })
        : JSON.stringify({ domains: [], unblocks: [] }));
    });
    await new Promise((resolve, reject) => impostor.once('error', reject).listen(PORT, '127.0.0.1', resolve));
    t.after(() => new Promise((resolve) => impostor.close(resolve)));

    // The real one on a port the system picked, which only the host can name.
    const bridge = await Bridge.start({ blockPage: true });
    t.after(() => bridge.stop());
    assert.notEqual(bridge.port, PORT);
    await block(bridge, 'blocked.test');
    const { page } = await launchWithExtension(t, EXTENSION, { runtimeDir: bridge.runtimeDir });
    await visitUntil(page, 'https://blocked.test/', onBlockPage('blocked.test', 'https://blocked.test/'),
      'the blocked site, on the real server\'s page', 15_000, bridge.port);
    const since = Date.now() - 60_000;
    await until(async () => (await bridge.invoke('get_extension_status')) > since, true, 'a heartbeat', 15_000);
    assert.deepEqual(heard, []);
  });

  test('without its native host the extension still finds the server on its port, as an unverified link', { timeout: 60_000 }, async (t) => {
    // The refusal of a keyless heartbeat is expected each minute, so it is logged at debug.
    const bridge = await blockPageBridge({ env: () => ({ QUORVEL_LOG: 'info,block_page_server=debug' }) });
    t.after(() => bridge.stop());
    await block(bridge, 'blocked.test');
    const { page } = await launchWithExtension(t, EXTENSION);
    // The blocklist is read from the extension's own page without the key.
    await visitUntil(page, 'https://blocked.test/', onBlockPage('blocked.test', 'https://blocked.test/'), 'the blocked site');
    assert.deepEqual(await linkSeen(bridge), { verified: false, unverified: true });
    // Its heartbeat, without the key, is refused: nothing says it runs.
    await until(() => bridge.log.includes('refused a heartbeat without the key'), true, 'the heartbeat\'s refusal', 15_000);
    assert.equal(await bridge.invoke('get_extension_status'), 0);
  });
});
