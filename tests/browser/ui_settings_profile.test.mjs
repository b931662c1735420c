// The Settings and Profile pages in a real Chromium against the real backend:
// writes that the database or the file system really refuses, an update
// offered by a release server on loopback (signed with a key made for the
// run) and installed as far as the installer's launch, the factory reset and
// the renamed user; and the built interface opened with no backend at all.
//
//   QUORVEL_TEST_BRIDGE=<build>/src/quorvel_test_bridge QUORVEL_UI_ROOT=<build>/src/ui-dist \
//     node --test ui_settings_profile.test.mjs
// Screenshots go to $QUORVEL_SHOTS when set.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { generateKeyPairSync, randomBytes, sign } from 'node:crypto';
import { existsSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import http from 'node:http';
import path from 'node:path';

import {
  SHOTS,
  UI_ROOT,
  daysAgo,
  openApp,
  sharedBrowser,
  shoot,
  sleep,
  startApp,
  toast,
  until,
  withTimeout,
} from './harness.mjs';

const CASE_TIMEOUT = 60_000;

// A fresh backend per test, past the first run.
const backend = (t, options = {}) => startApp({ t, settings: { user_name: 'Ada', theme: 'dark' }, ...options });

async function open(t, bridge, nav, { colorScheme = 'dark' } = {}) {
  const opened = await openApp(t, bridge, { colorScheme });
  if (nav) await goTo(opened.page, nav);
  return opened;
}

async function goTo(page, nav) {
  const aside = page.locator('aside.sidebar');
  if (nav === 'Profile') await aside.getByRole('button', { name: /Quorvel user/ }).click();
  else await aside.getByRole('button', { name: nav, exact: true }).click();
  const id = { Settings: 'settings', Profile: 'profile', Today: 'dashboard' }[nav] ?? nav.toLowerCase();
  await page.getByTestId(`page-${id}`).waitFor({ state: 'visible' });
  return page.getByTestId(`page-${id}`);
}

// The long pages scroll inside the shell: a tall window takes them whole.
// A screenshot `height` pixels tall, after the cards' entrance.
async function shot(page, name, height = 900) {
  if (!SHOTS) return;
  const viewport = page.viewportSize();
  if (height !== viewport.height) await page.setViewportSize({ width: viewport.width, height });
  await page.waitForTimeout(350);
  await shoot(page, name);
  if (height !== viewport.height) await page.setViewportSize(viewport);
}

const query = (bridge, sql) =>
  execFileSync('sqlite3', ['-cmd', '.timeout 5000', bridge.db, sql]).toString().trim();
const setting = (bridge, key) => bridge.invoke('get_setting', { key });
const htmlTheme = (page) => page.evaluate(() => document.documentElement.classList.contains('light') ? 'light' : 'dark');

// A control shown as chosen says so to assistive technology, whichever attribute it uses.
const chosen = (locator) => locator.evaluate((el) =>
  ['aria-checked', 'aria-pressed', 'aria-selected'].some((a) => el.getAttribute(a) === 'true'));
const option = (scope, name) =>
  scope.getByRole('radio', { name, exact: true }).or(scope.getByRole('button', { name, exact: true }));
const themeOption = (settings, name) => option(
  settings.getByRole('radiogroup', { name: 'Theme', exact: true })
    .or(settings.getByRole('group', { name: 'Theme', exact: true }))
    .or(settings.locator('[aria-label="Theme"]')),
  name);

// The switch of the smallest block that holds both the row's title and a switch.
function rowSwitch(scope, title) {
  const page = scope.page();
  return scope.locator('div, li, label')
    .filter({ has: page.getByText(title, { exact: true }) })
    .filter({ has: page.getByRole('switch') })
    .last()
    .getByRole('switch');
}

function refuseWrites(bridge, key) {
  bridge.sql(`
    CREATE TRIGGER refuse_insert_${key} BEFORE INSERT ON app_settings WHEN NEW.key = '${key}'
      BEGIN SELECT RAISE(ABORT, '${key} refused by the test'); END;
    CREATE TRIGGER refuse_update_${key} BEFORE UPDATE ON app_settings WHEN NEW.key = '${key}'
      BEGIN SELECT RAISE(ABORT, '${key} refused by the test'); END;`);
  return () => bridge.sql(`DROP TRIGGER refuse_insert_${key}; DROP TRIGGER refuse_update_${key};`);
}

describe('Settings', () => {
  test('the theme choice is applied, stored and survives a reload', { timeout: CASE_TIMEOUT }, async (t) => {
    const bridge = await backend(t);
    const { page, errors } = await open(t, bridge, 'Settings', { colorScheme: 'light' });
    let settings = page.getByTestId('page-settings');
    await settings.getByText('Make Quorvel yours').waitFor();
    assert.equal(await chosen(themeOption(settings, 'Dark')), true);
    await shot(page, 'settings_dark', 2200);

    await themeOption(settings, 'Light').click();
    await until(() => htmlTheme(page), 'light', 'the page to turn light');
    await until(() => setting(bridge, 'theme'), 'light', 'the theme to be stored');
    assert.equal(await page.evaluate(() => localStorage.getItem('quorvel.theme')), 'light');
    assert.equal(await chosen(themeOption(settings, 'Light')), true);
    assert.equal(await chosen(themeOption(settings, 'Dark')), false);

    await page.reload();
    await until(() => page.locator('#boot-splash').count(), 0, 'the splash to go');
    assert.equal(await htmlTheme(page), 'light');
    settings = await goTo(page, 'Settings');
    await until(() => chosen(themeOption(settings, 'Light')), true, 'Light to read back as chosen');
    await shot(page, 'settings_light', 2200);

    // System follows the window's scheme, light here, and its changes.
    await themeOption(settings, 'System').click();
    await until(() => setting(bridge, 'theme'), 'system', 'System to be stored');
    assert.equal(await htmlTheme(page), 'light');
    await page.emulateMedia({ colorScheme: 'dark' });
    await until(() => htmlTheme(page), 'dark', 'the page to follow the window to dark');
    await page.emulateMedia({ colorScheme: 'light' });
    await until(() => htmlTheme(page), 'light', 'the page to follow the window to light');
    await themeOption(settings, 'Dark').click();
    await until(() => htmlTheme(page), 'dark', 'the page to turn dark');
    await until(() => setting(bridge, 'theme'), 'dark', 'dark to be stored');
    assert.deepEqual(errors, []);
  });

  test('switches whose write is refused roll back with an error toast, then work', { timeout: CASE_TIMEOUT }, async (t) => {
    // A file where the autostart folder should be: no desktop entry can be written.
    const blocker = (dir) => path.join(dir, 'home', '.config', 'autostart');
    let autostartDir;
    const bridge = await backend(t, {
      blockPage: true,
      prepare: (dir) => { autostartDir = blocker(dir); writeFileSync(autostartDir, 'not a folder\n'); },
    });
    const allowReading = refuseWrites(bridge, 'address_bar_reading');
    const allowTheme = refuseWrites(bridge, 'theme');
    const { page, errors } = await open(t, bridge, 'Settings');
    const settings = page.getByTestId('page-settings');

    const reading = rowSwitch(settings, 'Address-bar reading');
    await until(() => reading.getAttribute('aria-checked'), 'true', 'address-bar reading to read as on');
    await reading.click();
    await toast(page, 'Could not change address-bar reading').waitFor();
    // The backend switches reading before storing the choice: the switch shows it off.
    await until(() => reading.getAttribute('aria-checked'), 'false', 'the switch to show what the backend does');
    assert.equal(await setting(bridge, 'address_bar_reading'), null);
    allowReading();
    await reading.click();
    await toast(page, 'Address-bar reading on').waitFor();
    await page.getByText('Quorvel reads the address bar again.').waitFor();
    assert.equal(await reading.getAttribute('aria-checked'), 'true');
    await until(() => setting(bridge, 'address_bar_reading'), 'true', 'the setting to be stored');

    await themeOption(settings, 'Light').click();
    await toast(page, 'Could not change the theme').waitFor();
    await until(() => chosen(themeOption(settings, 'Dark')), true, 'Dark to be chosen again');
    assert.equal(await chosen(themeOption(settings, 'Light')), false);
    assert.equal(await htmlTheme(page), 'dark');
    assert.equal(await setting(bridge, 'theme'), 'dark');
    allowTheme();

    const logOn = rowSwitch(settings, 'Start Quorvel when you log in');
    await until(() => logOn.getAttribute('aria-checked'), 'false', 'start at log-on to read as off');
    await logOn.click();
    await toast(page, 'Could not update system start').waitFor();
    await until(() => logOn.getAttribute('aria-checked'), 'false', 'the switch to roll back');
    assert.equal(await setting(bridge, 'start_with_windows'), null);
    await shot(page, 'settings_failed_switch');
    // With the folder free the entry is written, and removed again.
    rmSync(autostartDir);
    const entry = path.join(autostartDir, 'quorvel.desktop');
    await logOn.click();
    await until(() => setting(bridge, 'start_with_windows'), 'true', 'start at log-on to be stored');
    assert.equal(await logOn.getAttribute('aria-checked'), 'true');
    assert.match(readFileSync(entry, 'utf8'), /^Exec="[^"]*quorvel_test_bridge" "--autostart"$/m);
    // The entry's comment names no other system.
    assert.match(readFileSync(entry, 'utf8'), /^Comment=Screen time and focus app$/m);
    await logOn.click();
    await until(() => setting(bridge, 'start_with_windows'), 'false', 'start at log-on off to be stored');
    assert.equal(existsSync(entry), false);

    const quiet = rowSwitch(settings, 'Keep notifications quiet during a session');
    assert.equal(await quiet.getAttribute('aria-checked'), 'false');
    await quiet.click();
    await until(() => bridge.invoke('get_dnd_enabled'), true, 'do-not-disturb to be stored');
    assert.equal(await quiet.getAttribute('aria-checked'), 'true');

    // The extension's status is read again when the window gets focus.
    await settings.getByText('Not installed', { exact: true }).waitFor();
    const beat = await fetch(`${bridge.base}/api/extension/heartbeat`, { headers: bridge.keyHeaders(), signal: AbortSignal.timeout(5000) });
    assert.equal(beat.status, 200);
    await page.evaluate(() => window.dispatchEvent(new Event('focus')));
    await settings.getByText('Installed', { exact: true }).waitFor();
    // The refused writes are the page's own console warnings at most, never errors.
    assert.deepEqual(errors, []);
  });

  test('the focus length: chips, a custom length clamped, and everything that follows it', { timeout: CASE_TIMEOUT }, async (t) => {
    const bridge = await backend(t);
    const { page, errors } = await open(t, bridge, 'Profile');
    const profile = page.getByTestId('page-profile');
    await profile.getByRole('button', { name: 'Start a 25-minute session' }).waitFor();
    const settings = await goTo(page, 'Settings');
    const chip = (name) => option(settings, name);
    const stored = () => page.evaluate(() => localStorage.getItem('quorvel.defaultFocusMinutes'));
    const sidebarStart = (minutes) => page.locator('aside.sidebar').getByRole('button', { name: `Start ${minutes}-minute focus` });
    assert.equal(await chosen(chip('25m')), true);

    for (const minutes of [15, 50, 90]) {
      await chip(`${minutes}m`).click();
      await until(stored, String(minutes), `${minutes} to be stored`);
      await sidebarStart(minutes).waitFor();
      assert.equal(await chosen(chip(`${minutes}m`)), true);
      assert.equal(await chosen(chip('Custom')), false);
    }

    const custom = settings.getByRole('spinbutton', { name: 'Custom duration in minutes' });
    for (const [typed, minutes] of [['3', 5], ['200', 90], ['45', 45]]) {
      await chip('Custom').click();
      await custom.waitFor();
      await until(() => custom.evaluate((el) => el === document.activeElement), true, 'the field to take focus');
      await custom.fill(typed);
      await custom.press('Enter');
      await custom.waitFor({ state: 'detached' });
      await until(stored, String(minutes), `${typed} to be stored as ${minutes}`);
      await sidebarStart(minutes).waitFor();
    }
    assert.equal(await chosen(chip('Custom')), true, '45 is no chip');
    // Escape keeps the length; leaving the field takes what it holds.
    await chip('Custom').click();
    await custom.fill('60');
    await custom.press('Escape');
    await custom.waitFor({ state: 'detached' });
    assert.equal(await stored(), '45');
    await chip('Custom').click();
    await custom.fill('30');
    await settings.getByText('How long one session runs').click();
    await until(stored, '30', 'the length typed before leaving the field');
    await shot(page, 'settings_focus_custom');

    // The profile page, mounted before, follows without a reload.
    await goTo(page, 'Profile');
    await profile.getByRole('button', { name: 'Start a 30-minute session' }).waitFor();
    await page.reload();
    await until(() => page.locator('#boot-splash').count(), 0, 'the splash to go');
    await sidebarStart(30).waitFor();
    const again = await goTo(page, 'Settings');
    await until(() => chosen(option(again, 'Custom')), true, 'Custom to read back as chosen');
    assert.deepEqual(errors, []);
  });

  test('an update offered on loopback: announced, downloaded with progress, verified and launched', { timeout: CASE_TIMEOUT }, async (t) => {
    const release = await startReleaseServer(t);
    const bridge = await backend(t, {
      args: () => ['--updater-endpoint', `${release.url}/latest.json`, '--updater-pubkey', release.pubkey],
    });
    const current = await bridge.invoke('get_app_version');
    const { page, errors } = await open(t, bridge, 'Settings');
    const settings = page.getByTestId('page-settings');
    await settings.getByText(`Quorvel v${current}. New versions are published on quorvel.app.`).waitFor();
    assert.equal(await settings.getByRole('button', { name: /^Install v/ }).count(), 0);

    await settings.getByRole('button', { name: 'Check for updates' }).click();
    await toast(page, 'Update available').getByText(`${current} → 99.0.0`).waitFor();
    await settings.getByText(`Current v${current} — Update available`).waitFor();
    await settings.getByText('Prefer the installer?').waitFor();
    const install = settings.getByRole('button', { name: /^(Install v99\.0\.0|Installing….*)$/ });
    await install.waitFor();
    await shot(page, 'settings_update_available', 2200);

    await settings.getByRole('button', { name: 'Open quorvel.app' }).click();
    await until(() => bridge.log.includes('[test-bridge] would open https://quorvel.app'), true, 'the web site to be opened');

    // Every label the install button wears, in order.
    await page.evaluate(() => {
      window.__installLabels = [];
      const note = () => {
        for (const b of document.querySelectorAll('[data-testid="page-settings"] button')) {
          const label = b.textContent.trim();
          if (label.startsWith('Installing') && window.__installLabels.at(-1) !== label) window.__installLabels.push(label);
        }
      };
      new MutationObserver(note).observe(document.body, { subtree: true, childList: true, characterData: true });
    });
    await install.click();
    // The exit hook of the test bridge returns, so the install comes back as failed.
    await toast(page, 'Update failed').waitFor({ timeout: 30_000 });
    await settings.getByRole('button', { name: 'Install v99.0.0' }).waitFor();
    await until(() => /\[test-bridge\] would exit with 0/.test(bridge.log), true, 'the exit to be logged');
    const launched = bridge.log.match(/\[test-bridge\] would launch the installer: (\S+)/);
    assert.ok(launched, `the installer's launch is logged:\n${bridge.log}`);
    assert.match(launched[1], /quorvel-test-bridge-[^/]+\/quorvel-update-[^/]+\/quorvel-update$/);
    assert.equal(release.packageRequests(), 1);

    const labels = await page.evaluate(() => window.__installLabels);
    t.diagnostic(`install labels: ${labels.join(' | ')}`);
    const percents = labels.map((l) => l.match(/^Installing… (\d+)%$/)).filter(Boolean).map((m) => Number(m[1]));
    assert.ok(new Set(percents).size >= 2, `several progress steps shown: ${JSON.stringify(labels)}`);
    assert.ok(percents.every((p, i) => p >= 0 && p <= 100 && (i === 0 || p >= percents[i - 1])), `progress only grows: ${percents}`);
    await shot(page, 'settings_update_failed');
    assert.deepEqual(errors, []);
  });

  test('the factory reset asks for RESET, empties the database and reloads into the first run', { timeout: CASE_TIMEOUT }, async (t) => {
    const bridge = await backend(t);
    await bridge.invoke('add_manual_app', { bundleId: '/usr/lib/slack/slack', displayName: 'Slack' });
    await bridge.invoke('add_blocked_website', { domain: 'reddit.com' });
    bridge.sql(`
      INSERT INTO foreground_usage (bundle_id, display_name, date, seconds) VALUES ('/usr/lib/slack/slack', 'Slack', '${daysAgo(0)}', 1800);
      INSERT INTO site_time (date, domain, seconds, last_seen_at) VALUES ('${daysAgo(0)}', 'youtube.com', 600, '${new Date().toISOString()}');
      INSERT INTO focus_sessions (started_at, ended_at, duration_seconds, session_type, completed)
        VALUES ('${new Date().toISOString()}', '${new Date().toISOString()}', 1500, '25 min', 1);`);
    const { page, errors } = await open(t, bridge, 'Settings');
    const settings = page.getByTestId('page-settings');
    await settings.getByRole('button', { name: 'Delete everything' }).click();
    const dialog = page.getByRole('dialog', { name: 'Reset all data?' });
    await dialog.getByText('This permanently deletes everything on this device. There’s no undo.').waitFor();
    const field = dialog.getByPlaceholder('RESET');
    const resetButton = dialog.getByRole('button', { name: 'Reset everything' });
    await until(() => field.evaluate((el) => el === document.activeElement), true, 'the field to take focus');
    await field.fill('reset');
    assert.equal(await resetButton.isDisabled(), true, 'lower case is not enough');
    await field.press('Enter');
    await shot(page, 'settings_reset_dialog');
    assert.equal(query(bridge, 'SELECT COUNT(*) FROM apps;'), '1', 'nothing reset yet');

    await field.fill('RESET');
    assert.equal(await resetButton.isEnabled(), true);
    // A database that refuses: nothing is lost, and the dialog stays for another try.
    bridge.sql(`CREATE TRIGGER refuse_wipe BEFORE DELETE ON apps BEGIN SELECT RAISE(ABORT, 'wipe refused by the test'); END;`);
    await resetButton.click();
    await toast(page, 'Reset failed').waitFor();
    await until(() => resetButton.innerText(), 'Reset everything', 'the button to be offered again');
    assert.equal(await field.inputValue(), 'RESET');
    assert.equal(query(bridge, 'SELECT COUNT(*) FROM apps;'), '1', 'the failed reset kept everything');
    assert.equal(query(bridge, 'SELECT COUNT(*) FROM focus_sessions;'), '1', 'the failed reset kept everything');
    bridge.sql('DROP TRIGGER refuse_wipe;');

    const reloaded = page.waitForEvent('load', { timeout: 15_000 });
    await field.press('Enter');
    await page.getByRole('dialog', { name: 'All data wiped' }).getByText('Quorvel is back to a clean slate. Reloading the app…').waitFor();
    await reloaded;
    await page.getByRole('heading', { name: 'Hi, I\'m Quorvel.' }).waitFor();
    for (const table of ['apps', 'usage_records', 'foreground_usage', 'site_time', 'focus_sessions', 'blocked_websites']) {
      assert.equal(query(bridge, `SELECT COUNT(*) FROM ${table};`), '0', `${table} emptied`);
    }
    for (const key of ['onboarding_completed', 'onboarding_step', 'user_name']) {
      assert.equal(await setting(bridge, key), null, `${key} wiped`);
    }
    await shot(page, 'settings_after_reset');
    assert.deepEqual(errors, []);
  });

  test('"Run setup" brings the first run back and keeps the usage', { timeout: CASE_TIMEOUT }, async (t) => {
    const bridge = await backend(t);
    bridge.sql(`INSERT INTO foreground_usage (bundle_id, display_name, date, seconds)
      VALUES ('/usr/lib/slack/slack', 'Slack', '${daysAgo(0)}', 1800);`);
    const { page, errors } = await open(t, bridge, 'Settings');
    const settings = page.getByTestId('page-settings');
    await settings.getByText('Re-walks the welcome and import steps. Your usage data is untouched.').waitFor();
    await settings.getByRole('button', { name: 'Run setup' }).click();
    await toast(page, 'Onboarding reset').getByText('The welcome flow will appear in a moment.').waitFor();
    await page.getByRole('heading', { name: 'Hi, I\'m Quorvel.' }).waitFor();
    assert.equal(await setting(bridge, 'onboarding_completed'), 'false');
    assert.equal(await setting(bridge, 'onboarding_step'), 'welcome');
    assert.equal(query(bridge, 'SELECT SUM(seconds) FROM foreground_usage;'), '1800');
    assert.deepEqual(errors, []);
  });
  // The step is the second of the two writes: the first, onboarding_completed
  // "false", has gone through when this one is refused.
  test('a refused "Run setup" is reported and leaves the first run finished, also after a reload', { timeout: CASE_TIMEOUT }, async (t) => {
    const bridge = await backend(t);
    const { page, errors } = await open(t, bridge, 'Settings');
    const settings = page.getByTestId('page-settings');
    const allow = refuseWrites(bridge, 'onboarding_step');
    await settings.getByRole('button', { name: 'Run setup' }).click();
    await toast(page, 'Could not run the setup again').waitFor();
    assert.equal(await toast(page, 'Onboarding reset').count(), 0);
    assert.equal(await page.getByRole('heading', { name: 'Hi, I\'m Quorvel.' }).count(), 0);
    allow();
    assert.equal(await setting(bridge, 'onboarding_step'), 'done');
    assert.equal(await setting(bridge, 'onboarding_completed'), 'true', 'the stored first run stays finished');
    await page.reload();
    await page.getByTestId('page-dashboard').waitFor();
    await until(() => page.locator('#boot-splash').count(), 0, 'the splash to go');
    assert.equal(await page.getByRole('heading', { name: 'Hi, I\'m Quorvel.' }).count(), 0);
    assert.deepEqual(errors, []);
  });
});

describe('Profile', () => {
  test('the counts of what is stored, and the name saved with Enter and put back with Escape', { timeout: CASE_TIMEOUT }, async (t) => {
    const bridge = await backend(t);
    await bridge.invoke('add_manual_app', { bundleId: '/usr/share/code/code', displayName: 'Visual Studio Code' });
    await bridge.invoke('add_manual_app', { bundleId: '/usr/lib/slack/slack', displayName: 'Slack' });
    const now = new Date().toISOString();
    // Three days with time; two sites of a minute or more and one below.
    bridge.sql(`
      INSERT INTO foreground_usage (bundle_id, display_name, date, seconds) VALUES
        ('/usr/share/code/code', 'Visual Studio Code', '${daysAgo(0)}', 3600),
        ('/usr/share/code/code', 'Visual Studio Code', '${daysAgo(1)}', 1800),
        ('/usr/lib/slack/slack', 'Slack', '${daysAgo(2)}', 900);
      INSERT INTO site_time (date, domain, seconds, last_seen_at) VALUES
        ('${daysAgo(1)}', 'youtube.com', 600, '${now}'),
        ('${daysAgo(2)}', 'github.com', 300, '${now}'),
        ('${daysAgo(0)}', 'example.org', 30, '${now}');
      INSERT INTO focus_sessions (started_at, ended_at, duration_seconds, session_type, completed) VALUES
        ('${now}', '${now}', 1500, '25 min', 1), ('${now}', '${now}', 900, '15 min', 1), ('${now}', '${now}', 300, '25 min', 0);`);
    const { page, errors } = await open(t, bridge, 'Profile');
    const profile = page.getByTestId('page-profile');
    await profile.getByRole('heading', { name: 'Ada', exact: true }).waitFor();
    await profile.getByText('Everything Quorvel knows about you lives in this app, on this machine. There is no account, no cloud and no telemetry.').waitFor();
    const recorded = profile.getByRole('region', { name: 'What Quorvel has recorded' })
      .or(profile.locator('[aria-label="What Quorvel has recorded"]')).first();
    const figure = (label) => recorded.locator('div, li, dd, dl').filter({ hasText: label }).last();
    for (const [label, count] of [['apps tracked', 2], ['sites seen', 2], ['focus sessions', 3], ['days of history', 3]]) {
      await until(async () => (await figure(label).innerText()).replace(label, '').trim(), String(count), `the ${label} count`);
    }
    await shot(page, 'profile_dark');

    const name = profile.getByRole('textbox', { name: 'Your name' });
    assert.equal(await name.inputValue(), 'Ada');
    assert.equal(await profile.getByRole('button', { name: 'Save' }).count(), 0, 'no Save before a change');
    await name.fill('Grace Hopper');
    await profile.getByText('Press Enter to save · Escape to cancel').waitFor();
    await name.press('Enter');
    await toast(page, 'Name updated').waitFor();
    await until(() => setting(bridge, 'user_name'), 'Grace Hopper', 'the name to be stored');
    await profile.getByRole('heading', { name: 'Grace Hopper', exact: true }).waitFor();
    await page.locator('aside.sidebar').getByText('Grace Hopper').waitFor();
    assert.equal((await page.locator('aside .sidebar__avatar').innerText()).trim(), 'G');

    await name.fill('Someone else');
    await profile.getByRole('button', { name: 'Cancel' }).waitFor();
    await name.press('Escape');
    await until(() => name.inputValue(), 'Grace Hopper', 'the field to be put back');
    assert.equal(await setting(bridge, 'user_name'), 'Grace Hopper');
    await page.locator('aside.sidebar').getByText('Grace Hopper').waitFor();
    await profile.getByRole('heading', { name: 'Grace Hopper', exact: true }).waitFor();
    await shot(page, 'profile_dark_renamed');

    // Spaces only are no name: stored empty, shown as the fallback.
    await name.fill('   ');
    await name.press('Enter');
    await until(() => setting(bridge, 'user_name'), '', 'the empty name to be stored');
    await profile.getByRole('heading', { name: 'Quorvel user', exact: true }).waitFor();
    await until(() => page.locator('aside .sidebar__avatar').innerText(), 'A', 'the fallback avatar letter');
    await name.fill('Grace Hopper');
    await name.press('Enter');
    await until(() => setting(bridge, 'user_name'), 'Grace Hopper', 'the name to be stored again');

    // A refused write is reported instead of "Name updated", and the field keeps what was typed.
    const allow = refuseWrites(bridge, 'user_name');
    await name.fill('Nobody');
    await name.press('Enter');
    await toast(page, 'Could not save your name').waitFor();
    assert.equal(await name.inputValue(), 'Nobody');
    assert.equal(await setting(bridge, 'user_name'), 'Grace Hopper');
    await page.locator('aside.sidebar').getByText('Grace Hopper').waitFor();
    allow();
    await name.press('Escape');
    await until(() => name.inputValue(), 'Grace Hopper', 'the field to be put back');

    // The light theme, from the Settings page.
    const settings = await goTo(page, 'Settings');
    await themeOption(settings, 'Light').click();
    await until(() => htmlTheme(page), 'light', 'the page to turn light');
    await goTo(page, 'Profile');
    await shot(page, 'profile_light');
    assert.deepEqual(errors, []);
  });
});

describe('without the desktop shell', () => {
  test('the built interface served as plain files renders every page with no uncaught error', { timeout: CASE_TIMEOUT }, async (t) => {
    const site = await serveFolder(t, UI_ROOT);
    const browser = await sharedBrowser();
    const context = await browser.newContext({ viewport: { width: 1280, height: 820 }, reducedMotion: 'reduce' });
    context.setDefaultTimeout(15_000);
    t.after(() => context.close());
    const page = await context.newPage();
    const uncaught = [];
    const consoleErrors = [];
    page.on('pageerror', (e) => uncaught.push(String(e)));
    page.on('console', (m) => { if (m.type() === 'error') consoleErrors.push(m.text()); });
    const broken = () => page.getByText(/Something went wrong/).count();

    await page.goto(`${site}/`);
    assert.equal(await page.evaluate(() => '__QUORVEL__' in window), false);
    await until(() => page.locator('#boot-splash').count(), 0, 'the splash to go');
    // Nothing is stored anywhere, so the first run shows; every read answers nothing.
    await page.getByRole('heading', { name: 'Hi, I\'m Quorvel.' }).waitFor();
    await page.getByRole('button', { name: 'Get started' }).click();
    await page.getByText('Finding your data').waitFor();
    const proceed = page.getByRole('button', { name: 'Continue', exact: true });
    await until(() => proceed.isEnabled(), true, 'the empty import to finish', 20_000);
    await page.getByText('I didn\'t find any history to import yet.').waitFor();
    await shot(page, 'no_shell_import');
    assert.equal(await broken(), 0, 'the import step renders');
    await proceed.click();
    const name = page.getByRole('textbox', { name: 'Your name' });
    await name.fill('Ada');
    await name.press('Enter');
    await page.getByRole('button', { name: 'Continue without the extension' }).click();
    await page.getByTestId('page-dashboard').waitFor({ state: 'visible' });

    for (const nav of ['Today', 'Apps', 'Schedule', 'Websites', 'Insights', 'Settings', 'Profile']) {
      const shown = await goTo(page, nav);
      await page.waitForTimeout(300);  // the layer's fade, and the page's first reads
      assert.equal(await broken(), 0, `${nav} renders`);
      assert.ok((await shown.innerText()).trim().length > 0, `${nav} shows something`);
      await shot(page, `no_shell_${nav.toLowerCase()}`);
    }
    if (consoleErrors.length) t.diagnostic(`console errors: ${JSON.stringify(consoleErrors)}`);
    assert.deepEqual(uncaught, []);
  });
});

// ---- a release server on loopback ----

const b64 = (bytes) => Buffer.from(bytes).toString('base64');

// Serves the description of version 99.0.0 and its package, signed with an
// Ed25519 key made for this run, in the updater's two-line key and signature format.
async function startReleaseServer(t) {
  const { publicKey, privateKey } = generateKeyPairSync('ed25519');
  const raw = Buffer.from(publicKey.export({ format: 'jwk' }).x, 'base64url');
  const keyId = randomBytes(8);
  const pubkey = b64(`untrusted comment: quorvel updater key: ${keyId.toString('hex').toUpperCase()}\n`
    + `${b64(Buffer.concat([Buffer.from('Ed'), keyId, raw]))}\n`);
  const pkg = randomBytes(384 * 1024);
  const signature = b64('untrusted comment: signature from quorvel updater key\n'
    + `${b64(Buffer.concat([Buffer.from('Ed'), keyId, sign(null, pkg, privateKey)]))}\n`);
  const platform = `linux-${{ x64: 'x86_64', arm64: 'aarch64' }[process.arch] ?? process.arch}`;
  let packageRequests = 0;
  const server = http.createServer(async (req, res) => {
    const base = `http://${req.headers.host}`;
    if (req.url === '/latest.json') {
      const body = JSON.stringify({
        version: '99.0.0',
        notes: 'A test release.',
        platforms: { [platform]: { url: `${base}/quorvel-99.0.0.bin`, signature } },
      });
      res.writeHead(200, { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(body) });
      res.end(body);
    } else if (req.url === '/quorvel-99.0.0.bin') {
      packageRequests++;
      res.writeHead(200, { 'Content-Type': 'application/octet-stream', 'Content-Length': pkg.length });
      // In pieces with pauses, so the page hears of several.
      const pieces = 8;
      const size = Math.ceil(pkg.length / pieces);
      for (let at = 0; at < pkg.length && !res.destroyed; at += size) {
        res.write(pkg.subarray(at, at + size));
        await sleep(150);
      }
      res.end();
    } else {
      res.writeHead(404).end();
    }
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  t.after(() => new Promise((resolve) => { server.closeAllConnections(); server.close(resolve); }));
  return { url: `http://127.0.0.1:${server.address().port}`, pubkey, packageRequests: () => packageRequests };
}

// ---- the built interface as plain files ----

const TYPES = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.css': 'text/css', '.svg': 'image/svg+xml',
  '.png': 'image/png', '.ico': 'image/x-icon', '.json': 'application/json', '.woff2': 'font/woff2', '.woff': 'font/woff',
};

async function serveFolder(t, root) {
  const server = http.createServer((req, res) => {
    const wanted = path.normalize(decodeURIComponent(new URL(req.url, 'http://x').pathname)).replace(/^(\.\.[/\\])+/, '');
    let file = path.join(root, wanted);
    if (!file.startsWith(root) || !existsSync(file) || !path.extname(file)) file = path.join(root, 'index.html');
    res.writeHead(200, { 'Content-Type': TYPES[path.extname(file)] ?? 'application/octet-stream' });
    res.end(readFileSync(file));
  });
  await withTimeout(new Promise((resolve) => server.listen(0, '127.0.0.1', resolve)), 5000, 'the file server to listen');
  t.after(() => new Promise((resolve) => { server.closeAllConnections(); server.close(resolve); }));
  return `http://127.0.0.1:${server.address().port}`;
}

// ---- screen time paused ----

describe('Settings while screen time cannot be measured', () => {
  test('with no display the page says screen time is paused, and the log says it once', { timeout: CASE_TIMEOUT }, async (t) => {
    const bridge = await backend(t, { env: () => ({ DISPLAY: '', WAYLAND_DISPLAY: '', XDG_SESSION_TYPE: '' }) });
    const paused = 'Screen time is paused: no display was found, so the window in front cannot be read.';
    // Nothing has looked for the window in front yet.
    // Nothing can tell whether the user is away either: that time is counted.
    const nothingTells = { presence_source: null, away: 'present' };
    assert.deepEqual(await bridge.invoke('get_monitor_status'), {
      status: 'measuring',
      source: null,
      message: null,
      ...nothingTells,
    });
    // Evaluating the context rules reads the window in front, as each poll of the monitor does.
    for (let i = 0; i < 3; i++) await bridge.invoke('evaluate_context_rules_now');
    assert.deepEqual(await bridge.invoke('get_monitor_status'), {
      status: 'paused',
      source: null,
      message: paused,
      ...nothingTells,
    });
    assert.equal(bridge.log.split(paused).length - 1, 1, bridge.log);

    const { page, errors } = await open(t, bridge, 'Settings');
    const settings = page.getByTestId('page-settings');
    const note = settings.getByRole('status').filter({ hasText: 'Screen time is paused' });
    await until(() => note.textContent(), paused, 'the paused note');
    const counted = 'This desktop offers no way to tell that you are away, so time away is counted.';
    await until(() => settings.getByTestId('presence-source').textContent(), counted, 'the presence note');
    await shot(page, 'settings_screen_time_paused');
    assert.deepEqual(errors, []);
  });
});
