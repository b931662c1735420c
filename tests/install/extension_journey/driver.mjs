// Drives one browser through the journey, as the test user, with nothing but
// remote control: Firefox through Marionette, Chromium through its DevTools
// port (playwright-core's connectOverCDP). No extension flag is ever passed;
// the extension comes from the installed package or not at all.
//
//   node driver.mjs CONFIG.json
//
// CONFIG.action is "make-profile" (start the browser on a profile folder once
// and close it) or "journey" (the blocked site lands on Quorvel's page, the
// 5-minute unblock lets it load, its time is credited from the heartbeat, and
// the stand-in hears nothing). See extension_journey.sh for the fields.
import { execFile, spawn } from 'node:child_process';
import { createRequire } from 'node:module';
import { existsSync, openSync, readFileSync, rmSync } from 'node:fs';
import path from 'node:path';
import { promisify } from 'node:util';

import { ELEMENT, Marionette } from './marionette.mjs';

const run = promisify(execFile);
const cfg = JSON.parse(readFileSync(process.argv[2], 'utf8'));
const LABEL = `${cfg.browser}, ${cfg.kind} profile`;
const say = (text) => console.log(`extension journey: ${LABEL}: ${text}`);
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

class Failure extends Error {}
const fail = (text) => {
  throw new Failure(text);
};

// Polls `read` until it returns something truthy; gives up after `seconds`,
// saying what it waited for and the last thing it saw.
async function waitFor(what, seconds, read, everyMs = 250) {
  const deadline = Date.now() + seconds * 1000;
  let last;
  for (;;) {
    try {
      const value = await read();
      if (value) return value;
      last = value;
    } catch (err) {
      if (err instanceof Failure) throw err;
      last = err.message;
    }
    if (Date.now() > deadline) fail(`gave up after ${seconds} s waiting for ${what} (last: ${JSON.stringify(last)})`);
    await sleep(everyMs);
  }
}

// A command as the test user, with the user's environment only.
function asUser(command, args) {
  const env = Object.entries(cfg.env).map(([k, v]) => `${k}=${v}`);
  return ['setpriv', ['--reuid', String(cfg.uid), '--regid', String(cfg.gid), '--clear-groups',
    'env', '-i', ...env, command, ...args]];
}

async function sql(query) {
  const [cmd, args] = asUser('sqlite3', ['-cmd', '.timeout 5000', cfg.db, query]);
  return (await run(cmd, args, { timeout: 15_000 })).stdout.trim();
}

// --- the X server: which window is in front ----------------------------------------

async function windowOf(pid, title) {
  try {
    const { stdout } = await run('xdotool', ['search', '--all', '--pid', String(pid), '--name', title], { timeout: 10_000 });
    return stdout.split('\n').find(Boolean) ?? null;
  } catch {
    return null;
  }
}

// There is no window manager: _NET_ACTIVE_WINDOW is named by hand (0: none),
// and the input focus given, which the browser reports as focus gained.
async function setActive(window) {
  await run('bash', ['-c', 'source "$1"; set_active_window "$2"', 'bash', cfg.xvfbHelpers, String(window)], { timeout: 10_000 });
}
async function focus(window) {
  await run('xdotool', ['windowfocus', '--sync', String(window)], { timeout: 10_000 });
}

// --- the logs of the servers ------------------------------------------------------

function logLines(file) {
  if (!existsSync(file)) return [];
  return readFileSync(file, 'utf8').split('\n').filter(Boolean).map((line) => JSON.parse(line));
}

// What the stand-in must never get: the heartbeat, a block-page load, the key.
function standInFaults() {
  return logLines(cfg.standinLog).filter((r) => {
    const route = r.path.split('?')[0];
    return r.key || route === '/api/extension/heartbeat' || route === '/' || r.path.startsWith('/?');
  });
}

// --- the browsers -------------------------------------------------------------------

class Browser {
  proc = null;
  startedAt = 0;
  exited = null;

  spawn(command, args) {
    const [cmd, full] = asUser(command, args);
    const out = openSync(path.join(cfg.logDir, `${cfg.browser}-${cfg.kind}-${cfg.action}.log`), 'a');
    this.startedAt = Date.now();
    this.proc = spawn(cmd, full, { stdio: ['ignore', out, out], detached: true });
    this.exited = new Promise((resolve) => this.proc.on('exit', (code, signal) => resolve(signal ?? code)));
  }

  get pid() {
    return this.proc.pid;
  }

  // Ends the browser: asked first, then killed with all it started.
  async end() {
    if (this.proc === null || this.proc.exitCode !== null || this.proc.signalCode !== null) return;
    try {
      await this.close();
    } catch {
      // Killed below.
    }
    const ended = await Promise.race([this.exited.then(() => true), sleep(20_000).then(() => false)]);
    if (!ended) {
      say('the browser did not end when asked; killing it');
      try {
        process.kill(-this.proc.pid, 'SIGKILL');
      } catch {
        // Gone already.
      }
      await this.exited;
    }
  }
}

class Firefox extends Browser {
  m = null;
  main = null;
  seen = new Set();

  async start() {
    this.spawn('firefox-esr', ['-marionette', '-remote-allow-system-access', '-no-remote', '-profile', cfg.profile, 'about:blank']);
    this.m = await waitFor("Firefox's remote control (Marionette on 2828)", 90, async () => {
      if (this.proc.exitCode !== null) fail(`Firefox exited (${this.proc.exitCode}); see its log`);
      return await Marionette.connect(2828, 3000);
    }, 500);
    // The sites' certificate is the test's own.
    await this.m.newSession({ acceptInsecureCerts: true, pageLoadStrategy: 'normal', timeouts: { pageLoad: 20_000 } });
    this.main = await this.m.handle();
    this.seen.add(this.main);
  }

  async visit(url) {
    try {
      await this.m.navigate(url);
    } catch {
      // An error page is a place too.
    }
    return await this.m.url();
  }

  async siteName() {
    return (await this.m.text(await this.m.find('#site-name'))).trim();
  }

  async clickUnblock() {
    await this.m.click(await this.m.find('#unblock-btn'));
  }

  async here() {
    return { url: await this.m.url(), title: await this.m.title() };
  }

  // Firefox grants a Manifest V3 add-on its sites only when the user agrees;
  // the add-on then opens a page of its own with an Allow button. Clicked as
  // the user would, then the browser's own prompt is accepted. Says what it
  // did; resolves to the page's title when it asked.
  async allowSiteAccessIfAsked() {
    const all = await this.m.handles();
    const handles = Array.isArray(all) ? all : all.value;
    let asked = null;
    for (const handle of handles) {
      if (this.seen.has(handle)) continue;
      await this.m.switchTo(handle);
      const url = await this.m.url();
      // A tab still on its way is looked at again next time.
      if (!url || url === 'about:blank') continue;
      this.seen.add(handle);
      if (!url.startsWith('moz-extension://')) continue;
      say(`the add-on opened ${url}`);
      const button = await waitFor('an "Allow" button on the add-on\'s page', 15, async () => {
        const b = await this.m.find('button');
        return (await this.m.text(b)).trim() === 'Allow' ? b : null;
      });
      const title = await this.m.title();
      const enabled = () => this.m.value('WebDriver:IsElementEnabled', { id: button[ELEMENT] });
      if (!(await enabled())) {
        say(`the add-on's page ("${title}") says its sites are allowed already`);
        continue;
      }
      await this.m.click(button);
      asked = title;
      await this.m.context('chrome');
      try {
        const shown = `
          const panel = window.PopupNotifications.panel;
          const shown = panel.state === 'open' &&
            [...panel.children].find((n) => n.localName === 'popupnotification' && !n.hidden);`;
        const prompt = await waitFor("Firefox's prompt for the add-on's site access", 15,
          () => this.m.script(`${shown} return shown ? shown.getAttribute('popupid') : null;`));
        // Firefox ignores a click in the prompt's first moments (against
        // tricked clicks); a person takes longer than that anyway.
        await sleep(1500);
        await this.m.script(`${shown} shown.querySelector('.popup-notification-primary-button').click();`);
        await waitFor("Firefox's prompt to close once accepted", 10,
          () => this.m.script(`${shown} return !shown || shown.getAttribute('popupid') !== arguments[0];`, [prompt]));
        say(`clicked Allow on the add-on's page ("${title}") and accepted Firefox's prompt (${prompt})`);
      } finally {
        await this.m.context('content');
      }
      // The page knows the grant: its button has nothing left to ask.
      await waitFor('the add-on\'s page to take the grant (its Allow button disabled)', 10, async () => !(await enabled()));
    }
    await this.m.switchTo(this.main);
    return asked;
  }

  async close() {
    await this.m.quit();
    this.m.close();
  }
}

class Chromium extends Browser {
  browser = null;
  page = null;
  cdp = null;

  async start() {
    const activePort = path.join(cfg.profile, 'DevToolsActivePort');
    // The last run's file; this run writes its own.
    rmSync(activePort, { force: true });
    const args = [`--user-data-dir=${cfg.profile}`, '--remote-debugging-port=0', '--no-first-run',
      '--password-store=basic', ...(cfg.chromiumArgs ?? []), 'about:blank'];
    this.spawn('/usr/bin/chromium', args);
    const port = await waitFor("Chromium's DevTools port", 90, () => {
      if (this.proc.exitCode !== null) fail(`Chromium exited (${this.proc.exitCode}); see its log`);
      return existsSync(activePort) && Number(readFileSync(activePort, 'utf8').split('\n')[0]);
    }, 250);
    const require = createRequire(cfg.playwrightFrom);
    const { chromium } = require('playwright-core');
    this.browser = await chromium.connectOverCDP(`http://127.0.0.1:${port}`, { timeout: 30_000 });
    const context = this.browser.contexts()[0];
    this.page = context.pages()[0] ?? (await context.newPage());
    this.page.setDefaultTimeout(20_000);
    this.cdp = await this.browser.newBrowserCDPSession();
    // The sites' certificate is the test's own.
    await this.cdp.send('Security.setIgnoreCertificateErrors', { ignore: true });
  }

  async visit(url) {
    try {
      await this.page.goto(url, { waitUntil: 'load' });
    } catch {
      // An error page is a place too.
    }
    return this.page.url();
  }

  async siteName() {
    return ((await this.page.locator('#site-name').textContent()) ?? '').trim();
  }

  async clickUnblock() {
    await this.page.getByRole('button', { name: 'Unblock for 5 minutes' }).click();
  }

  async here() {
    return { url: this.page.url(), title: await this.page.title().catch(() => '') };
  }

  async allowSiteAccessIfAsked() {
    return null;
  }

  async close() {
    await this.cdp.send('Browser.close');
  }
}

// --- the stages -----------------------------------------------------------------------

async function makeProfile(b) {
  await b.start();
  // What a first start writes before the user closes the browser.
  const marker = cfg.browser === 'firefox' ? 'times.json' : 'Local State';
  await waitFor(`the new profile's ${marker}`, 30, () => existsSync(path.join(cfg.profile, marker)));
  await sleep(2000);
  await b.end();
  say(`profile made and closed in ${((Date.now() - b.startedAt) / 1000).toFixed(1)} s`);
}

async function journey(b) {
  const site = cfg.site;
  const blockPage = `http://127.0.0.1:${cfg.quorvelPort}/`;
  await b.start();
  say(`started (pid ${b.pid}); opening http://${site}:${cfg.sitePort}/ until it is redirected`);

  // The extension needs a moment after the browser's start: until it has the
  // blocklist the site itself loads, and the visit is tried again.
  let asked = null;
  let at = '';
  let visits = 0;
  await waitFor(`http://${site}:${cfg.sitePort}/ to be redirected to Quorvel's block page`, 90, async () => {
    asked ??= await b.allowSiteAccessIfAsked();
    at = await b.visit(`http://${site}:${cfg.sitePort}/`);
    visits++;
    if (new URL(at).port === String(cfg.standinPort)) fail(`the tab went to the stand-in's port: ${at}`);
    if (standInFaults().length > 0) fail(`the stand-in was reached: ${JSON.stringify(standInFaults())}`);
    return at.startsWith(blockPage);
  }, 500).catch((err) => {
    const heard = logLines(cfg.standinLog).map((r) => `${r.method} ${r.path}`);
    fail(`${err.message}; the stand-in heard: ${JSON.stringify(heard)}`);
  });
  const seconds = (Date.now() - b.startedAt) / 1000;
  say(`redirected to ${at} after ${visits} visit(s)`);
  // A page the add-on opened meanwhile is answered too, as a user would.
  asked ??= await b.allowSiteAccessIfAsked();
  const query = new URL(at).searchParams.get('site');
  if (query !== site) fail(`the block page's address names ${JSON.stringify(query)}, not ${site}`);
  const shown = await waitFor('the block page to name the site', 15, async () => {
    const name = await b.siteName();
    return name === site ? name : null;
  });
  say(`the block page on Quorvel's port ${cfg.quorvelPort} shows "${shown}"`);

  // The unblock returns to the address that was asked, port and all.
  const address = `http://${site}:${cfg.sitePort}/`;
  const before = logLines(cfg.siteLog).length;
  await b.clickUnblock();
  const arrived = `arrived at ${site}`;
  let place = null;
  await waitFor(`the site's page (${address}, "${arrived}") after the unblock`, 30, async () => {
    place = await b.here();
    return place.url === address && place.title === arrived;
  }, 250).catch((err) => fail(`${err.message}; the tab showed ${JSON.stringify(place)}`));
  if (!logLines(cfg.siteLog).slice(before).some((r) => r.host === `${site}:${cfg.sitePort}`)) {
    fail(`the site's server got no request for ${site}:${cfg.sitePort} after the unblock`);
  }
  say(`unblocked for 5 minutes: ${address} loaded`);

  // Site time: the window in front, then away (which makes the reader write
  // what it gathered), until the database holds some for the site.
  const window = await waitFor(`the browser's window titled "${arrived}"`, 30, () => windowOf(b.pid, arrived));
  const credited = async () => Number(await sql(`SELECT COALESCE(SUM(seconds), 0) FROM site_time WHERE domain = '${site}'`));
  let total = 0;
  const deadline = Date.now() + 90_000;
  while (total === 0) {
    if (Date.now() > deadline) fail(`no site time was credited to ${site} in 90 s with its window in front`);
    await setActive(window);
    await focus(window);
    await sleep(7000);
    await setActive(0);
    const until = Date.now() + 8000;
    while (Date.now() < until && (total = await credited()) === 0) await sleep(500);
  }
  say(`${total} s of site time credited to ${site}`);

  const faults = standInFaults();
  if (faults.length > 0) fail(`the stand-in got ${JSON.stringify(faults)}`);
  await b.end();
  console.log(`extension journey: RESULT ${LABEL}: ${seconds.toFixed(1)} s` +
    (asked ? ' (the add-on asked for its sites first: Allow clicked)' : ''));
}

const browser = cfg.browser === 'firefox' ? new Firefox() : new Chromium();
try {
  if (cfg.action === 'make-profile') await makeProfile(browser);
  else await journey(browser);
  process.exit(0);
} catch (err) {
  console.log(`extension journey: ${LABEL}: FAILED: ${err instanceof Failure ? err.message : err.stack}`);
  await Promise.race([browser.end().catch(() => {}), sleep(25_000)]);
  process.exit(1);
}
