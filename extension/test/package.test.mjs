// The folders the browsers load: every file a manifest names is there, the
// permissions are what the extension needs and no more, and no code comes
// from anywhere but the folder itself.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, test } from 'node:test';
import { fileURLToPath } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const scratch = mkdtempSync(path.join(tmpdir(), 'quorvel-extension-test-'));
after(() => rmSync(scratch, { recursive: true, force: true }));

const programVersion = readFileSync(path.join(root, '..', 'CMakeLists.txt'), 'utf8').match(
  /project\(quorvel VERSION ([\d.]+)/,
)[1];

function assembled(browser) {
  const out = path.join(scratch, browser);
  execFileSync(process.execPath, [path.join(root, 'scripts', 'assemble.mjs'), browser, out]);
  return out;
}

test('each assembled folder holds every file its manifest names, with the same permissions', () => {
  for (const browser of ['chromium', 'firefox']) {
    const dir = assembled(browser);
    const manifest = JSON.parse(readFileSync(path.join(dir, 'manifest.json'), 'utf8'));
    assert.equal(manifest.manifest_version, 3);
    assert.equal(manifest.name, 'Quorvel');
    assert.equal(manifest.version, programVersion, `${browser}: the program's version`);
    assert.equal(manifest.background.type, 'module');
    const scripts = browser === 'chromium' ? [manifest.background.service_worker] : manifest.background.scripts;
    assert.deepEqual(scripts, ['src/background.js']);
    for (const file of [...scripts, ...Object.values(manifest.icons)]) {
      assert.ok(existsSync(path.join(dir, file)), `${browser}: ${file}`);
    }
    assert.deepEqual(Object.keys(manifest.icons), ['16', '32', '48', '128']);
    assert.deepEqual(manifest.permissions.sort(), ['alarms', 'declarativeNetRequestWithHostAccess', 'nativeMessaging']);
    assert.deepEqual(manifest.host_permissions, ['http://*/*', 'https://*/*']);
    assert.equal(manifest.optional_permissions, undefined);
  }
  const firefox = JSON.parse(readFileSync(path.join(scratch, 'firefox', 'manifest.json'), 'utf8'));
  assert.equal(firefox.browser_specific_settings.gecko.id, 'browser-extension@quorvel.app');
  assert.equal(firefox.key, undefined);
});

// Chromium names an extension by the first 128 bits of the SHA-256 of its
// public key, each hex digit written as a letter from a to p.
function chromiumId(publicKeyBase64) {
  const digest = createHash('sha256').update(Buffer.from(publicKeyBase64, 'base64')).digest('hex').slice(0, 32);
  return [...digest].map((d) => String.fromCharCode(97 + parseInt(d, 16))).join('');
}

test('the Chromium manifest\'s key gives the id the native host manifest allows', () => {
  const manifest = JSON.parse(readFileSync(path.join(root, 'manifest', 'chromium.json'), 'utf8'));
  assert.equal(chromiumId(manifest.key), 'padpfnhnkpcoglamhmineamkmogphpgg');
  // Checks the check: a key one byte off names another extension.
  const other = Buffer.from(manifest.key, 'base64');
  other[other.length - 1] ^= 1;
  assert.notEqual(chromiumId(other.toString('base64')), 'padpfnhnkpcoglamhmineamkmogphpgg');
});

test('the access page loads its script and style from its own folder, with no inline script', () => {
  for (const browser of ['chromium', 'firefox']) {
    const dir = path.join(assembled(browser), 'src');
    const html = readFileSync(path.join(dir, 'access.html'), 'utf8');
    const scripts = [...html.matchAll(/<script\b([^>]*)>([\s\S]*?)<\/script>/g)];
    assert.deepEqual(scripts.map(([, attrs, body]) => [attrs.trim(), body.trim()]), [['type="module" src="access-page.js"', '']], browser);
    assert.doesNotMatch(html, /\son[a-z]+=/i, `${browser}: no inline handler`);
    for (const [, ref] of html.matchAll(/\b(?:src|href)="([^"]+)"/g)) {
      assert.ok(existsSync(path.join(dir, ref)), `${browser}: access.html names ${ref}`);
    }
    assert.match(html, /<title>Quorvel needs your permission<\/title>/);
    assert.match(html, /<button id="allow" type="button">Allow<\/button>/);
  }
});

test('the scripts import only modules in their own folder, and talk to loopback only', () => {
  const dir = path.join(assembled('chromium'), 'src');
  for (const name of readdirSync(dir)) {
    const source = readFileSync(path.join(dir, name), 'utf8');
    for (const [, imported] of source.matchAll(/^import .* from '([^']+)';$/gm)) {
      assert.match(imported, /^\.\/[\w-]+\.js$/, `${name} imports ${imported}`);
      assert.ok(existsSync(path.join(dir, imported)), `${name} imports ${imported}`);
    }
    assert.doesNotMatch(source, /\bimport\(|\beval\(|new Function\(|importScripts/, name);
    for (const [url] of source.matchAll(/\b(?:https?|wss?):\/\/[^\s'"`]*/g)) {
      // Beside loopback, only the host-access patterns that match every page.
      assert.match(url, /^http:\/\/127\.0\.0\.1[:/]|^https?:\/\/\$\{|^https?:\/\/\*\/\*$/, `${name} names ${url}`);
    }
  }
});

test('the port list is one line that a test setup can rewrite', () => {
  const lines = readFileSync(path.join(root, 'src', 'config.js'), 'utf8').split('\n');
  assert.deepEqual(
    lines.filter((line) => line.includes('SERVER_PORTS')),
    ['export const SERVER_PORTS = [80, 8732];'],
  );
});

test('the assembler refuses an unknown browser', () => {
  assert.throws(
    () => execFileSync(process.execPath, [path.join(root, 'scripts', 'assemble.mjs'), 'netscape', path.join(scratch, 'x')], { stdio: 'pipe' }),
    (err) => err.status === 2 && /unknown browser "netscape"/.test(err.stderr.toString()),
  );
  assert.ok(!existsSync(path.join(scratch, 'x')));
});
