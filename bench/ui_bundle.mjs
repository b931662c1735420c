// What the boot page really loads before Today is on screen, against a minimal
// React + Vite page built and loaded the same way in the same run.
//
// Ours: the built interface served by the real backend (quorvel_test_bridge on a
// temp database), opened in headless Chromium with a cold cache; every file
// request is recorded from the start until Today's page is shown and the splash
// is gone. The minimal page: an index.html and a main.tsx rendering one
// component with react-dom/client, built with ui/node_modules' Vite and
// @vitejs/plugin-react into a temp folder, served by a plain static server and
// loaded until its component is shown. Each file is counted raw, gzip (level 9)
// and Brotli (quality 11, as embed_assets packs it). Runs alternate between the
// two; medians.
//
//   node bench/ui_bundle.mjs [DIST]     (default build/src/ui-dist)
//   RUNS=5                              runs of each page (default 5)
//   QUORVEL_TEST_BRIDGE=path            the backend (default build/src/quorvel_test_bridge)
//   CHROMIUM=/usr/bin/chromium
import { spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, statSync, symlinkSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import http from 'node:http';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { brotliCompressSync, constants, gzipSync } from 'node:zlib';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const dist = path.resolve(process.argv[2] ?? path.join(ROOT, 'build/src/ui-dist'));
const RUNS = Number(process.env.RUNS ?? 5);
const BRIDGE = path.resolve(process.env.QUORVEL_TEST_BRIDGE ?? path.join(ROOT, 'build/src/quorvel_test_bridge'));
const CHROMIUM = process.env.CHROMIUM ?? '/usr/bin/chromium';
const UI_MODULES = path.join(ROOT, 'ui/node_modules');
const READY_TIMEOUT_MS = 30_000;
// Sets window.__shownAt once `ready` holds: for the minimal page its heading is there, for ours
// Today's page is there and the splash is gone.
const READY_PROBE = `(() => {
  const shown = () =>
    document.querySelector('[data-testid="minimal"]') ||
    (document.querySelector('[data-testid="page-dashboard"]') && !document.getElementById('boot-splash'));
  const look = () => {
    if (window.__shownAt === undefined && shown()) window.__shownAt = performance.now();
  };
  new MutationObserver(look).observe(document, { childList: true, subtree: true });
})();`;

const { chromium } = createRequire(path.join(ROOT, 'tests/browser/package.json'))('playwright-core');

function fail(message) {
  console.error(`ui_bundle: ${message}`);
  process.exit(1);
}

function withTimeout(promise, ms, what) {
  let timer;
  const expired = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`timed out after ${ms} ms: ${what}`)), ms);
  });
  return Promise.race([promise, expired]).finally(() => clearTimeout(timer));
}

// ---- sizes -------------------------------------------------------------------

const sizeCache = new Map();
function sizes(file) {
  let s = sizeCache.get(file);
  if (!s) {
    const data = readFileSync(file);
    s = {
      raw: data.length,
      gzip: gzipSync(data, { level: 9 }).length,
      brotli: brotliCompressSync(data, { params: { [constants.BROTLI_PARAM_QUALITY]: 11 } }).length,
    };
    sizeCache.set(file, s);
  }
  return s;
}

// The file a request of `url` under `base` reads from `folder`; the boot page for the folder itself.
function fileFor(url, base, folder) {
  const { pathname } = new URL(url);
  const rel = decodeURIComponent(pathname.slice(new URL(base).pathname.length)).replace(/^\/+/, '');
  const file = path.join(folder, rel === '' ? 'index.html' : rel);
  try {
    return statSync(file).isFile() ? file : null;
  } catch {
    return null;
  }
}

// ---- the two servers ---------------------------------------------------------

async function startBridge() {
  const dir = mkdtempSync(path.join(tmpdir(), 'quorvel-bundle-'));
  mkdirSync(path.join(dir, 'home', '.config'), { recursive: true });
  const clientScript = path.join(dir, 'client.js');
  const child = spawn(BRIDGE, ['--db', path.join(dir, 'q.sqlite'), '--client-script', clientScript, '--root', dist], {
    env: { ...process.env, HOME: path.join(dir, 'home'), XDG_CONFIG_HOME: path.join(dir, 'home', '.config'),
      XDG_DATA_HOME: path.join(dir, 'home', '.local', 'share'), XDG_DATA_DIRS: path.join(dir, 'share'),
      SystemRoot: dir, QUORVEL_LOG: 'warn', QUORVEL_LOG_STYLE: 'never' },
    stdio: ['pipe', 'pipe', 'pipe'],
  });
  let log = '';
  child.stderr.on('data', (c) => { log += c; });
  const api = await withTimeout(new Promise((resolve, reject) => {
    let out = '';
    child.stdout.on('data', (c) => {
      out += c;
      const m = out.match(/^QUORVEL_TEST_BRIDGE (\S+)$/m);
      if (m) resolve(m[1]);
    });
    child.on('exit', (code) => reject(new Error(`the test bridge exited (${code}):\n${log}`)));
  }), 15_000, 'the test bridge to start');
  const script = readFileSync(clientScript, 'utf8');
  const token = script.match(/const token = "([0-9a-f]+)";/)[1];
  // A user past the first run: the boot ends on Today, not on the welcome.
  for (const [key, value] of [['onboarding_completed', 'true'], ['onboarding_step', 'done']]) {
    const r = await fetch(`${api}/invoke`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'X-Quorvel-Token': token },
      body: JSON.stringify({ cmd: 'set_setting', args: { key, value } }),
      signal: AbortSignal.timeout(10_000),
    });
    if (!(await r.json()).ok) throw new Error(`set_setting ${key} failed`);
  }
  const base = `${api}/`;
  return {
    base,
    // The page's own copy of "the first run is over", as a returning user's page keeps it:
    // without it the boot also fetches the welcome's code in case this is a first run.
    initScript: `if (location.origin === ${JSON.stringify(new URL(api).origin)}) {\n${script}\nlocalStorage.setItem('quorvel.onboarding-done', 'true');\n}`,
    async stop() {
      const exited = new Promise((resolve) => child.once('exit', resolve));
      child.stdin.end();
      await withTimeout(exited, 5000, 'the test bridge to exit').catch(() => child.kill('SIGKILL'));
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

function startStatic(folder) {
  const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.svg': 'image/svg+xml' };
  const server = http.createServer((req, res) => {
    const file = fileFor(`http://x${req.url}`, 'http://x/', folder);
    if (!file) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { 'Content-Type': types[path.extname(file)] ?? 'application/octet-stream' });
    res.end(readFileSync(file));
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => {
    resolve({ base: `http://127.0.0.1:${server.address().port}/`, stop: () => new Promise((r) => server.close(r)) });
  }));
}

// ---- the minimal page -------------------------------------------------------

async function buildMinimal() {
  const dir = mkdtempSync(path.join(tmpdir(), 'quorvel-minimal-react-'));
  symlinkSync(UI_MODULES, path.join(dir, 'node_modules'), 'dir');
  writeFileSync(path.join(dir, 'index.html'), `<!doctype html>
<html lang="en">
  <head><meta charset="UTF-8" /><title>Minimal</title><script type="module" src="/main.tsx"></script></head>
  <body><div id="root"></div></body>
</html>
`);
  writeFileSync(path.join(dir, 'main.tsx'), `import { createRoot } from 'react-dom/client';

function Hello() {
  return <h1 data-testid="minimal">Hello</h1>;
}

createRoot(document.getElementById('root')!).render(<Hello />);
`);
  const { build } = await import(pathToFileURL(path.join(UI_MODULES, 'vite/dist/node/index.js')).href);
  const react = (await import(pathToFileURL(path.join(UI_MODULES, '@vitejs/plugin-react/dist/index.js')).href)).default;
  await build({ root: dir, base: './', configFile: false, logLevel: 'warn', plugins: [react()],
    build: { outDir: path.join(dir, 'dist'), emptyOutDir: true } });
  return { dir, out: path.join(dir, 'dist') };
}

// ---- one load ----------------------------------------------------------------

async function measure(browser, { base, folder, initScript = null, ready }) {
  const context = await browser.newContext({ viewport: { width: 1440, height: 900 }, reducedMotion: 'reduce' });
  try {
    if (initScript) await context.addInitScript({ content: initScript });
    // The moment the page is shown, taken in the page: every file whose fetch started before it counts.
    await context.addInitScript({ content: READY_PROBE });
    const page = await context.newPage();
    await page.goto(base);
    await withTimeout(ready(page), READY_TIMEOUT_MS, 'the page to be shown');
    const urls = await page.evaluate(() => {
      const shown = window.__shownAt;
      return performance.getEntriesByType('resource')
        .filter((e) => e.startTime <= shown && !['fetch', 'xmlhttprequest'].includes(e.initiatorType))
        .map((e) => e.name);
    });
    // The browser's own favicon look and the backend's calls are not the page's files.
    const seen = [base, ...urls.filter((u) => u.startsWith(base) && !/^\/(events|invoke|favicon\.ico)\b/.test(new URL(u).pathname))];
    const files = [...new Set(seen)].map((url) => ({ url, file: fileFor(url, base, folder) }));
    const missing = files.filter((f) => !f.file);
    if (missing.length) throw new Error(`requests with no file: ${missing.map((f) => f.url).join(', ')}`);
    const list = files.map((f) => ({ name: path.relative(folder, f.file), ...sizes(f.file) }));
    const sum = (key) => list.reduce((n, r) => n + r[key], 0);
    const shownMs = await page.evaluate(() => window.__shownAt);
    return { list, shownMs, requests: files.length, raw: sum('raw'), gzip: sum('gzip'), brotli: sum('brotli') };
  } finally {
    await context.close();
  }
}

// The probe has seen the page shown: for ours, Today with the splash gone, what the user sees.
async function todayShown(page) {
  await page.waitForFunction(() => window.__shownAt !== undefined, null, { timeout: READY_TIMEOUT_MS });
}

const median = (values) => {
  const s = [...values].sort((a, b) => a - b);
  const m = Math.floor(s.length / 2);
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
};

// ---- main --------------------------------------------------------------------

try {
  statSync(path.join(dist, 'index.html'));
} catch {
  fail(`no ${dist}/index.html (build the interface: cd ui && npx vite build --outDir ${dist})`);
}
try {
  statSync(BRIDGE);
} catch {
  fail(`no ${BRIDGE} (build the quorvel_test_bridge target, or set QUORVEL_TEST_BRIDGE)`);
}

const minimal = await buildMinimal();
const browser = await chromium.launch({
  executablePath: CHROMIUM,
  args: ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-quic',
    '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  timeout: 30_000,
});
const bridge = await startBridge();
const plain = await startStatic(minimal.out);
const ours = [];
const theirs = [];
try {
  for (let run = 0; run < RUNS; run++) {
    ours.push(await measure(browser, { base: bridge.base, folder: dist, initScript: bridge.initScript, ready: todayShown }));
    theirs.push(await measure(browser, {
      base: plain.base,
      folder: minimal.out,
      ready: todayShown,
    }));
  }
} finally {
  await browser.close();
  await bridge.stop();
  await plain.stop();
  rmSync(minimal.dir, { recursive: true, force: true });
}

const kb = (n) => (n / 1024).toFixed(1);
function detail(title, runs) {
  const last = runs[runs.length - 1];
  console.log(`\n${title}: files requested before it is shown (last run)`);
  console.log(`${'file'.padEnd(56)} ${'raw KiB'.padStart(8)} ${'gz KiB'.padStart(8)} ${'br KiB'.padStart(8)}`);
  for (const r of [...last.list].sort((a, b) => b.raw - a.raw)) {
    console.log(`${r.name.padEnd(56)} ${kb(r.raw).padStart(8)} ${kb(r.gzip).padStart(8)} ${kb(r.brotli).padStart(8)}`);
  }
  const m = (key) => median(runs.map((r) => r[key]));
  console.log(`median of ${runs.length}: ${m('requests')} requests, ${kb(m('raw'))} KiB raw, ${kb(m('gzip'))} KiB gzip, ${kb(m('brotli'))} KiB Brotli`);
  const shown = runs.map((r) => r.shownMs);
  console.log(`shown after ${m('shownMs').toFixed(0)} ms of the page's clock (${Math.min(...shown).toFixed(0)}-${Math.max(...shown).toFixed(0)}); load-dependent, not a goal`);
  return { requests: m('requests'), raw: m('raw'), gzip: m('gzip'), brotli: m('brotli') };
}

// What each script loaded at boot carries, by package and by our own folder, read from its
// source map when the build wrote one (vite build --sourcemap).
function carried(folder, runs) {
  const scripts = runs[runs.length - 1].list.filter((r) => r.name.endsWith('.js'));
  let SourceMapConsumer;
  try {
    ({ SourceMapConsumer } = createRequire(path.join(UI_MODULES, 'x.js'))('source-map-js'));
  } catch {
    return;
  }
  for (const { name } of scripts) {
    const file = path.join(folder, name);
    let map;
    try {
      map = new SourceMapConsumer(JSON.parse(readFileSync(`${file}.map`, 'utf8')));
    } catch {
      continue;
    }
    const lines = readFileSync(file, 'utf8').split('\n');
    const spans = [];
    map.eachMapping((s) => spans.push(s));
    spans.sort((a, b) => a.generatedLine - b.generatedLine || a.generatedColumn - b.generatedColumn);
    const parts = new Map();
    spans.forEach((s, i) => {
      const next = spans[i + 1];
      const line = lines[s.generatedLine - 1] ?? '';
      const end = next && next.generatedLine === s.generatedLine ? next.generatedColumn : line.length;
      const source = s.source ?? '';
      const pkg = /node_modules\/((?:@[^/]+\/)?[^/]+)/.exec(source);
      const own = /\/src\/([^/]+\/)?/.exec(source);
      const part = pkg ? pkg[1] : own ? `src/${own[1] ?? ''}` : '(bundler)';
      parts.set(part, (parts.get(part) ?? 0) + Buffer.byteLength(line.slice(s.generatedColumn, end)));
    });
    console.log(`\n${name}: what it carries, raw KiB (from its source map)`);
    for (const [part, bytes] of [...parts].sort((a, b) => b[1] - a[1]).slice(0, 15)) {
      console.log(`${kb(bytes).padStart(8)}  ${part}`);
    }
  }
}
const a = detail(`Quorvel boot page (${dist})`, ours);
const b = detail('minimal React + Vite page', theirs);
carried(dist, ours);

const GOAL = 1.5;
const what = 'minimal React + Vite page, same run';
const row = (figure, ours, base, unit) => {
  const ratio = ours / base;
  const show = unit === 'KiB' ? (n) => `${kb(n)} KiB` : (n) => `${n} ${unit}`;
  return `| ${figure} | ${show(ours)} | ${show(base)} (${what}) | ${ratio.toFixed(2)}× | ≤ ${GOAL}× the minimal page | ${ratio <= GOAL ? 'met' : 'not met'} |`;
};
console.log('\n| figure | ours | baseline | ratio | goal | met |');
console.log('|---|---|---|---|---|---|');
console.log(row('boot page first load, raw', a.raw, b.raw, 'KiB'));
console.log(row('boot page first load, gzip', a.gzip, b.gzip, 'KiB'));
console.log(row('boot page first load, Brotli (as embedded)', a.brotli, b.brotli, 'KiB'));
console.log(row('boot page requests before Today is shown', a.requests, b.requests, 'requests'));
