// The Apps and Websites pages in a real Chromium against the real backend:
// installed programs read from desktop entries in the backend's own data
// folder, the day's usage and the blocklist written into its database, a
// Chromium history in its config folder, the hosts file it rewrites, and the
// shell's file dialog answered by the test bridge.
//
//   QUORVEL_TEST_BRIDGE=<build>/src/quorvel_test_bridge QUORVEL_UI_ROOT=<build>/src/ui-dist \
//     node --test ui_apps_sites.test.mjs
// Screenshots go to $QUORVEL_SHOTS when set.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { chmodSync, lstatSync, mkdirSync, readdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';

import { daysAgo, openApp, shoot, showChromiumSteps, startApp, toast, until, writeChromiumHistory } from './harness.mjs';

const CASE_TIMEOUT = 60_000;

const TODAY = daysAgo(0);
const NOW_ISO = new Date().toISOString();
const sqlText = (s) => `'${String(s).replace(/'/g, "''")}'`;
const norm = (s) => s.replace(/\s+/g, ' ').trim();
// The text a reader sees, as innerText but in the letters as written: some
// labels are set in capitals by their style. Boxes are separated by a space.
const textOf = (locator) => locator.evaluate((top) => {
  let out = '';
  const walk = (node) => {
    if (node.nodeType === Node.TEXT_NODE) {
      out += node.nodeValue;
      return;
    }
    if (node.nodeType !== Node.ELEMENT_NODE) return;
    const style = getComputedStyle(node);
    if (style.display === 'none' || style.visibility === 'hidden') return;
    const box = style.display !== 'inline' && style.display !== 'contents';
    if (box) out += ' ';
    for (const child of node.childNodes) walk(child);
    if (box) out += ' ';
  };
  walk(top);
  return out.replace(/\s+/g, ' ').trim();
});
const escapeRe = (s) => s.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

// ---------------------------------------------------------------------------
// A fresh backend for one test, past the first run, stopped when the test ends.
const backend = (t, options) => startApp({ t, settings: { user_name: 'Ada' }, ...options });

// ---------------------------------------------------------------------------
// Installed programs: desktop entries in the user's data folder, and an empty
// folder for the system's, so that the machine's own programs stay out.

const userApplications = (dir) => path.join(dir, 'home', '.local', 'share', 'applications');

function writeDesktopEntries(dir, entries) {
  mkdirSync(userApplications(dir), { recursive: true });
  mkdirSync(path.join(dir, 'system-share'), { recursive: true });
  for (const { id, name, exec, vendor, extra = '' } of entries) {
    const lines = ['[Desktop Entry]', 'Type=Application', `Name=${name}`];
    if (exec) lines.push(`Exec=${exec}`);
    if (vendor) lines.push(`X-Quorvel-Test-Vendor=${vendor}`);
    writeFileSync(path.join(userApplications(dir), `${id}.desktop`), `${lines.join('\n')}\n${extra}`);
  }
}

// Five shown programs of kind "app"; a driver (scanned, not listed); an entry
// that hides itself; one whose program is gone. The programs are ones the
// project's setup installs, so their paths are known: a program is named by
// its path, by its name on PATH, or through "env".
const APP_ENTRIES = [
  { id: 'org.sqlite.SQLite', name: 'SQLite', exec: '/usr/bin/sqlite3 %F' },
  { id: 'cmake-gui', name: 'CMake', exec: 'cmake' },
  { id: 'perl', name: 'Perl', exec: 'env LANG=C perl -de0', vendor: 'The Perl Foundation' },
  { id: 'chromium', name: 'Chromium', exec: '/usr/bin/chromium %U', extra: 'Name[de]=Chromium-Webbrowser\n' },
  { id: 'ninja', name: 'Ninja', exec: '"/usr/bin/ninja" -C build' },
  { id: 'printer-driver', name: 'Printer Driver Setup', exec: '/usr/bin/xdotool' },
  { id: 'hidden-tool', name: 'Hidden Tool', exec: '/usr/bin/xdotool', extra: 'NoDisplay=true\n' },
  { id: 'ghost', name: 'Ghost', exec: '/usr/bin/quorvel-no-such-program' },
];

// The day so far: CMake and SQLite are installed; Slack and Spotify are known
// only from today's use. SQLite is limited on weekdays and close to it; Slack's limit
// was set from the Today page (its tracked app carries the full path) and is
// passed; Tiny ran under a minute and is not in today's list.
const APP_SEED = `
  INSERT INTO foreground_usage (bundle_id, display_name, date, seconds) VALUES
    ('/usr/bin/cmake', 'CMake', '${TODAY}', 3600),
    ('/opt/Slack/slack', 'Slack', '${TODAY}', 2700),
    ('/usr/bin/sqlite3', 'SQLite', '${TODAY}', 1500),
    ('/usr/share/spotify/spotify', 'Spotify', '${TODAY}', 600),
    ('/usr/bin/tiny', 'Tiny', '${TODAY}', 45);
  INSERT INTO apps (bundle_id, display_name, category, daily_limit_minutes, block_mode, block_days_of_week) VALUES
    ('sqlite3', 'SQLite', 'work', 30, 'soft', 31),
    ('/opt/slack/slack', 'Slack', 'social', 30, 'hard', 127);`;

// Most used today first, then by name.
const APPS_BY_TIME = ['CMake', 'Slack', 'SQLite', 'Spotify', 'Chromium', 'Ninja', 'Perl'];

async function appsBackend(t, { args, seed = '' } = {}) {
  const bridge = await backend(t, {
    prepare: (dir) => writeDesktopEntries(dir, APP_ENTRIES),
    args,
  });
  bridge.sql(APP_SEED + seed);
  return bridge;
}

// ---------------------------------------------------------------------------
// Websites: time read from the address bar over the last days, the stored
// blocklist, and today's visits in a Chromium history.

// Six rows: three sites used today, two on earlier days (Reddit also blocked),
// and Facebook blocked but never visited (a row, but not a domain seen). tiny.example.com has under a minute,
// old.example.com is older than a week, onlyhistory.org is only in the browser's
// own history: none of them gets a row.
const SITE_SEED = `
  INSERT INTO site_time (date, domain, seconds, last_seen_at) VALUES
    ('${TODAY}', 'github.com', 3000, '${NOW_ISO}'),
    ('${TODAY}', 'youtube.com', 1500, '${NOW_ISO}'),
    ('${TODAY}', 'news.example.net', 300, '${NOW_ISO}'),
    ('${daysAgo(1)}', 'reddit.com', 900, '${NOW_ISO}'),
    ('${daysAgo(3)}', 'twitch.tv', 700, '${NOW_ISO}'),
    ('${TODAY}', 'tiny.example.com', 50, '${NOW_ISO}'),
    ('${daysAgo(10)}', 'old.example.com', 5000, '${NOW_ISO}');
  INSERT INTO blocked_websites (domain, added_at) VALUES
    ('reddit.com', '${NOW_ISO}'),
    ('facebook.com', '${NOW_ISO}');`;

async function sitesBackend(t, { history = { 'youtube.com': 12, 'onlyhistory.org': 5 }, prepare = null, blockPage = false, seed = '' } = {}) {
  const bridge = await backend(t, {
    blockPage,
    prepare: (dir) => {
      if (history) writeChromiumHistory(dir, history);
      prepare?.(dir);
    },
  });
  bridge.sql(SITE_SEED + seed);
  return bridge;
}

// The domains the hosts file blocks right now, sorted.
const hostsBlocked = (bridge) => [...bridge.hostsText().matchAll(/^255\.255\.255\.255 (\S+)$/gm)].map((m) => m[1]).sort();
const storedBlocked = async (bridge) => (await bridge.invoke('list_blocked_websites')).map((w) => w.domain).sort();

// ---------------------------------------------------------------------------
// The page.

// Opens the app and goes to one page. `sent` records every program command the
// page sends, as {cmd, args}.
async function openPage(t, bridge, id, nav, { clock = null } = {}) {
  const { page, errors, sent } = await openApp(t, bridge, {
    beforeLoad: clock ? (p) => p.clock.setFixedTime(clock) : null,
    ready: (p) => p.locator('aside.sidebar'),
  });
  await page.locator('aside.sidebar').getByRole('button', { name: nav, exact: true }).click();
  const root = page.getByTestId(`page-${id}`);
  await root.waitFor({ state: 'visible' });
  return { page, root, errors, sent };
}

const eyebrow = (root) => textOf(root.locator('.page-head__eyebrow'));
const sentOf = (sent, cmd) => sent.filter((c) => c.cmd === cmd);

// ---- Apps page helpers ----

// The listed programs in the order shown, from their check boxes.
const shownApps = (root) =>
  root.getByRole('checkbox', { name: /^Select / }).evaluateAll((boxes) =>
    boxes.map((b) => (b.getAttribute('aria-label') || b.labels?.[0]?.textContent || '').trim().replace(/^Select /, '')));

// One line of the list: the innermost element holding the program's check box,
// its limit pill and its category.
function appRow(root, name) {
  const page = root.page();
  return root.locator('*')
    .filter({ has: page.getByRole('checkbox', { name: `Select ${name}`, exact: true }) })
    .filter({ has: page.getByTitle(/(Click to change\.|Click to set one\.)$/) })
    .filter({ has: page.getByTitle(/^(Change category \(currently .+\)|Quorvel's guess\. Set a limit on this app to change it\.)$/) })
    .last();
}

const chip = (root, label) => root.getByRole('button', { name: new RegExp(`^${escapeRe(label)}\\b`) });
const footer = (root) => textOf(root.getByText(/^Showing \d+ of \d+ apps?$/));
const selectionBar = (root) =>
  root.locator('*').filter({ has: root.page().getByRole('button', { name: 'Clear', exact: true }) }).filter({ hasText: /selected/ }).last();
const appByKey = async (bridge, bundleId) => (await bridge.invoke('list_apps')).find((a) => a.bundle_id === bundleId);

async function waitForApps(root, expectedEyebrow) {
  await until(() => eyebrow(root), expectedEyebrow, 'the Apps page to load');
}

describe('Apps', () => {
  test('the list merges the desktop entries with today\'s use; search and filter keep their counts', { timeout: CASE_TIMEOUT }, async (t) => {
    const bridge = await appsBackend(t);
    // What the backend makes of the entries: the driver is scanned as a driver,
    // the hidden entry and the one without its program are not there at all.
    const scanned = await bridge.invoke('scan_installed_apps');
    assert.deepEqual(scanned.map((a) => [a.display_name, a.kind, a.display_icon]), [
      ['Chromium', 'app', '/usr/bin/chromium'],
      ['CMake', 'app', '/usr/bin/cmake'],
      ['Ninja', 'app', '/usr/bin/ninja'],
      ['Perl', 'app', '/usr/bin/perl'],
      ['Printer Driver Setup', 'driver', '/usr/bin/xdotool'],
      ['SQLite', 'app', '/usr/bin/sqlite3'],
    ]);

    const { page, root, errors } = await openPage(t, bridge, 'apps', 'Apps');
    await waitForApps(root, '7 apps · 2 with a limit');
    assert.equal(await textOf(root.locator('.page-head__title')), 'Apps you use');
    await root.getByText('Set a daily limit on any app. Quorvel nudges you first — you can always override.').waitFor();
    await root.getByText('Sorted by most used today').waitFor();
    await root.getByText('Quorvel only reads how long an app is in the foreground. Never keystrokes, never your screen.').waitFor();
    const search = root.getByLabel('Search apps');
    // Installed programs of kind "app" only; the chip counts today's programs too.
    assert.equal(await search.getAttribute('placeholder'), 'Search 5 installed apps…');
    assert.match(await textOf(chip(root, 'All apps')), /^All apps 7$/);
    assert.match(await textOf(chip(root, 'With a limit')), /^With a limit 2$/);
    assert.equal(await chip(root, 'All apps').getAttribute('aria-pressed'), 'true');
    assert.equal(await chip(root, 'With a limit').getAttribute('aria-pressed'), 'false');

    assert.deepEqual(await shownApps(root), APPS_BY_TIME);
    assert.equal(await footer(root), 'Showing 7 of 7 apps');
    for (const absent of ['Printer Driver Setup', 'Hidden Tool', 'Ghost', 'Tiny']) {
      assert.equal(await root.getByText(absent).count(), 0, `${absent} is not listed`);
    }

    // Installed and used today: one row, its time from today's use.
    const cmake = await textOf(appRow(root, 'CMake'));
    for (const part of ['CMake', 'cmake', '1 h', 'No limit', 'Other']) assert.ok(cmake.includes(part), `CMake row shows ${part}: ${cmake}`);
    assert.equal(await root.getByRole('button', { name: 'CMake — no limit. Set one.', exact: true }).count(), 2);
    assert.match(await appRow(root, 'CMake').getByTitle('No time limit on CMake. Click to set one.').getAttribute('class'), /\bpill-quiet\b/);
    // The publisher from the entry's vendor key stands under the name.
    assert.ok((await textOf(appRow(root, 'Perl'))).includes('The Perl Foundation'));

    // Near its weekday limit: 25 of 30 minutes.
    const sqlite = appRow(root, 'SQLite');
    const weekdays = '30 m Monday, Tuesday, Wednesday, Thursday and Friday';
    const sqliteText = await textOf(sqlite);
    for (const part of ['sqlite3', '25 m', 'of 30 m limit']) assert.ok(sqliteText.includes(part), `SQLite row shows ${part}: ${sqliteText}`);
    assert.equal(await root.getByRole('button', { name: `SQLite — ${weekdays}. Edit the limit.`, exact: true }).count(), 2);
    const pill = sqlite.getByTitle(`${weekdays}. Click to change.`);
    assert.equal(await textOf(pill), weekdays);
    assert.match(await pill.getAttribute('class'), /\bpill-near\b/);
    assert.equal(await sqlite.locator('.bar-warn').count(), 1);
    await sqlite.getByTitle('Edit the limit on SQLite').waitFor();
    await sqlite.getByTitle('Change category (currently Work)').waitFor();

    // Known only from today's use, with the limit set from the Today page under its full path.
    const slack = appRow(root, 'Slack');
    const slackText = await textOf(slack);
    for (const part of ['slack', '45 m', '+15 m over', 'Over 30 m']) assert.ok(slackText.includes(part), `Slack row shows ${part}: ${slackText}`);
    assert.match(await slack.getByTitle('30 m daily. Click to change.').getAttribute('class'), /\bpill-over\b/);
    assert.equal(await slack.locator('.bar-coral').count(), 1);
    await slack.getByTitle('Change category (currently Social)').waitFor();

    // Untracked: the category is only a guess.
    const spotify = appRow(root, 'Spotify');
    assert.ok((await textOf(spotify)).includes('10 m'));
    assert.equal(await textOf(spotify.getByTitle("Quorvel's guess. Set a limit on this app to change it.")), 'Entertainment');
    await shoot(page, 'apps_list');

    // A query keeps the search's order, not the order by time: names that begin
    // with it (installed ones first, as the rows are built) before a category
    // label that only holds it (Browsers).
    await search.fill('s');
    await until(() => shownApps(root), ['SQLite', 'Slack', 'Spotify', 'Chromium'], 'the search "s"');
    assert.equal(await footer(root), 'Showing 4 of 7 apps');
    assert.match(await textOf(chip(root, 'All apps')), /^All apps 7$/);
    await chip(root, 'With a limit').click();
    await until(() => shownApps(root), ['SQLite', 'Slack'], 'the search "s" among the limited');
    assert.equal(await chip(root, 'With a limit').getAttribute('aria-pressed'), 'true');
    assert.equal(await chip(root, 'All apps').getAttribute('aria-pressed'), 'false');
    // Blanks only count as no query: the limited rows by time.
    await search.fill('   ');
    await until(() => shownApps(root), ['Slack', 'SQLite'], 'a blank query');
    assert.equal(await footer(root), 'Showing 2 of 7 apps');
    await search.fill('zzqx');
    await root.getByText('No apps match your filter').waitFor();
    await root.getByText('Clear the search box, or switch back to All apps.').waitFor();
    await shoot(page, 'apps_no_match');
    await search.fill('');
    await chip(root, 'All apps').click();
    await until(() => shownApps(root), APPS_BY_TIME, 'the whole list again');

    // Without an answer from the file dialog nothing is picked.
    await root.getByRole('button', { name: 'Add app', exact: true }).click();
    const add = page.getByRole('dialog', { name: 'Add an app' });
    await add.getByRole('button', { name: /Choose a program/ }).click();
    await add.getByRole('button', { name: /Choose a program/ }).waitFor();
    assert.equal(await add.getByRole('button', { name: 'Add app', exact: true }).isDisabled(), true);
    await page.keyboard.press('Escape');
    await add.waitFor({ state: 'detached' });
    assert.deepEqual(errors, []);
  });

  test('a limit set on an installed program adds it under its file name; then changed and removed', { timeout: CASE_TIMEOUT }, async (t) => {
    const bridge = await appsBackend(t);
    const { page, root, errors } = await openPage(t, bridge, 'apps', 'Apps');
    await waitForApps(root, '7 apps · 2 with a limit');

    await appRow(root, 'Chromium').getByTitle('Set a limit on Chromium').click();
    const dialog = page.getByRole('dialog', { name: 'Set a limit on Chromium' });
    assert.equal(await dialog.getByLabel('Daily limit in minutes').inputValue(), '60');
    await dialog.getByRole('button', { name: '15m', exact: true }).click();
    await dialog.getByText('Close it right away').click();
    await dialog.getByRole('button', { name: 'Set limit' }).click();
    await toast(page, 'Set a 15 m limit on Chromium').waitFor();
    await dialog.waitFor({ state: 'detached' });
    // The guessed category goes with it.
    const chromium = await appByKey(bridge, 'chromium');
    assert.deepEqual(
      [chromium.display_name, chromium.category, chromium.daily_limit_minutes, chromium.block_days_of_week, chromium.block_warning_minutes, chromium.block_mode],
      ['Chromium', 'browsers', 15, 127, 5, 'hard'],
    );
    await waitForApps(root, '7 apps · 3 with a limit');
    const row = appRow(root, 'Chromium');
    await row.getByTitle('Change category (currently Browsers)').waitFor();
    const text = await textOf(row);
    for (const part of ['15 m daily', 'not used']) assert.ok(text.includes(part), `Chromium row shows ${part}: ${text}`);

    // The edit form starts from the stored values.
    await row.getByTitle('15 m daily. Click to change.').click();
    const edit = page.getByRole('dialog', { name: 'Edit limit · Chromium' });
    assert.equal(await edit.getByLabel('Daily limit in minutes').inputValue(), '15');
    await edit.getByRole('button', { name: 'Sat', exact: true }).click();
    await edit.getByRole('button', { name: 'Sun', exact: true }).click();
    await edit.getByRole('button', { name: 'Save limit' }).click();
    await edit.waitFor({ state: 'detached' });
    await until(async () => (await appByKey(bridge, 'chromium')).block_days_of_week, 31, 'the weekday mask to be stored');
    await appRow(root, 'Chromium').getByTitle('15 m Monday, Tuesday, Wednesday, Thursday and Friday. Click to change.').waitFor();

    await appRow(root, 'Chromium').getByTitle('Edit the limit on Chromium').click();
    await page.getByRole('dialog', { name: 'Edit limit · Chromium' }).getByRole('button', { name: 'Remove limit' }).click();
    await toast(page, 'Removed the limit on Chromium').waitFor();
    const removed = await appByKey(bridge, 'chromium');
    assert.deepEqual([removed.daily_limit_minutes, removed.block_mode, removed.block_days_of_week], [null, 'none', 31]);
    await waitForApps(root, '7 apps · 2 with a limit');
    await appRow(root, 'Chromium').getByTitle('No time limit on Chromium. Click to set one.').waitFor();

    // The over row's dialog starts from its stored limit and mode.
    await appRow(root, 'Slack').getByTitle('30 m daily. Click to change.').click();
    const slack = page.getByRole('dialog', { name: 'Edit limit · Slack' });
    assert.equal(await slack.getByLabel('Daily limit in minutes').inputValue(), '30');
    await slack.getByText('Slack closes once you pass 30m on every day.', { exact: false }).waitFor();
    await slack.getByRole('button', { name: 'Cancel' }).click();
    await slack.waitFor({ state: 'detached' });
    assert.deepEqual(errors, []);
  });

  test('a limit for a selection of three stops at the row whose save fails; a second try does the rest', { timeout: CASE_TIMEOUT }, async (t) => {
    // Ninja is tracked (without a limit); the database refuses its limit.
    const bridge = await appsBackend(t, {
      seed: `INSERT INTO apps (bundle_id, display_name, category) VALUES ('ninja', 'Ninja', 'other');`,
    });
    bridge.sql(`CREATE TRIGGER e2e_refuse_ninja BEFORE UPDATE OF daily_limit_minutes ON apps
      WHEN NEW.bundle_id = 'ninja' BEGIN SELECT RAISE(ABORT, 'ninja limit refused by the test'); END;`);
    const { page, root, errors } = await openPage(t, bridge, 'apps', 'Apps');
    await waitForApps(root, '7 apps · 2 with a limit');

    const bar = selectionBar(root);
    await root.getByRole('checkbox', { name: 'Select Perl', exact: true }).click();
    await root.getByRole('checkbox', { name: 'Select Chromium', exact: true }).click();
    await until(async () => (await textOf(bar)).includes('2 apps selected · 5 more in this list'), true, 'the bar for two');
    // Neither is tracked: nothing to remove.
    assert.equal(await bar.getByRole('button', { name: 'Remove limit' }).isDisabled(), true);
    await root.getByRole('checkbox', { name: 'Select Ninja', exact: true }).click();
    await until(async () => (await textOf(bar)).includes('3 apps selected · 4 more in this list'), true, 'the bar for three');
    assert.equal(await bar.getByRole('button', { name: 'Remove limit' }).isDisabled(), false);
    await shoot(page, 'apps_selection');

    // In list order: Chromium is added and limited, Ninja fails, Perl is not reached.
    await bar.getByRole('button', { name: 'Set a limit', exact: true }).click();
    const dialog = page.getByRole('dialog', { name: 'Set a limit on 3 apps' });
    assert.equal(await dialog.getByRole('button', { name: 'Remove limit' }).count(), 0);
    await dialog.getByRole('button', { name: '2h', exact: true }).click();
    await dialog.getByRole('button', { name: 'Set limit' }).click();
    const failure = toast(page, 'Could not save the limit');
    await failure.waitFor();
    assert.match(await textOf(failure), /ninja limit refused by the test/);
    await shoot(page, 'apps_bulk_failure');
    assert.equal(await dialog.isVisible(), true, 'the dialog stays open');
    await until(() => dialog.getByRole('button', { name: 'Set limit' }).isEnabled(), true, 'the dialog to be ready again');
    const chromium = await appByKey(bridge, 'chromium');
    assert.deepEqual([chromium.daily_limit_minutes, chromium.block_mode, chromium.category], [120, 'soft', 'browsers']);
    assert.equal((await appByKey(bridge, 'ninja')).daily_limit_minutes, null);
    assert.equal(await appByKey(bridge, 'perl'), undefined);
    await dialog.getByRole('button', { name: 'Cancel' }).click();
    await dialog.waitFor({ state: 'detached' });
    assert.ok((await textOf(bar)).includes('3 apps selected · 4 more in this list'), 'all three stay selected');

    // What went through is read back: Chromium shows its limit, and trying again at
    // once uses the app it added instead of adding it a second time.
    await appRow(root, 'Chromium').getByTitle('2 h daily. Click to change.').waitFor();
    bridge.sql('DROP TRIGGER e2e_refuse_ninja;');
    await bar.getByRole('button', { name: 'Set a limit', exact: true }).click();
    await dialog.getByRole('button', { name: '2h', exact: true }).click();
    await dialog.getByRole('button', { name: 'Set limit' }).click();
    await toast(page, 'Set a 2 h limit on 3 apps').waitFor();
    await dialog.waitFor({ state: 'detached' });
    await bar.waitFor({ state: 'detached' });
    for (const key of ['chromium', 'ninja', 'perl']) {
      const app = await appByKey(bridge, key);
      assert.deepEqual([app.daily_limit_minutes, app.block_mode], [120, 'soft'], key);
    }
    await waitForApps(root, '7 apps · 5 with a limit');

    // Select all, then remove the limits of the tracked ones.
    await root.getByRole('checkbox', { name: 'Select Spotify', exact: true }).click();
    await bar.getByRole('button', { name: 'Select all' }).click();
    await until(async () => (await textOf(bar)).includes('7 apps selected · every app in this list'), true, 'everything selected');
    assert.equal(await bar.getByRole('button', { name: 'Select all' }).count(), 0);
    await bar.getByRole('button', { name: 'Remove limit' }).click();
    await toast(page, /Removed the limit on \d+ apps/).waitFor();
    await bar.waitFor({ state: 'detached' });
    for (const app of await bridge.invoke('list_apps')) {
      assert.deepEqual([app.daily_limit_minutes, app.block_mode], [null, 'none'], app.bundle_id);
    }
    await waitForApps(root, '7 apps · 0 with a limit');
    assert.deepEqual(errors.filter((e) => !e.includes('ninja limit refused by the test')), []);
  });

  test('the category picker works from the keyboard', { timeout: CASE_TIMEOUT }, async (t) => {
    const bridge = await appsBackend(t);
    const { page, root, errors, sent } = await openPage(t, bridge, 'apps', 'Apps');
    await waitForApps(root, '7 apps · 2 with a limit');
    const picker = appRow(root, 'SQLite').getByTitle('Change category (currently Work)');
    const listbox = page.getByRole('listbox', { name: 'Category' });
    const focused = () => page.evaluate(() => {
      const el = document.activeElement;
      return { inList: !!el?.closest('#quorvel-category-listbox'), text: (el?.textContent ?? '').trim() };
    });
    const option = (text) => ({ inList: true, text });

    await picker.focus();
    await page.keyboard.press('Enter');
    await listbox.waitFor();
    assert.equal(await listbox.getAttribute('id'), 'quorvel-category-listbox');
    assert.deepEqual((await listbox.getByRole('option').allInnerTexts()).map(norm), ['Work', 'Social', 'Entertainment', 'Games', 'Browsers', 'Other']);
    // The current category takes the focus; the arrows stop at the ends.
    await until(focused, option('Work'), 'the current option to take the focus');
    await page.keyboard.press('ArrowUp');
    assert.deepEqual(await focused(), option('Work'));
    await page.keyboard.press('ArrowDown');
    assert.deepEqual(await focused(), option('Social'));
    await page.keyboard.press('End');
    assert.deepEqual(await focused(), option('Other'));
    await page.keyboard.press('ArrowDown');
    assert.deepEqual(await focused(), option('Other'));
    await page.keyboard.press('Home');
    assert.deepEqual(await focused(), option('Work'));
    await shoot(page, 'apps_category_picker');

    // Escape closes it and gives the focus back to the button.
    await page.keyboard.press('Escape');
    await listbox.waitFor({ state: 'detached' });
    assert.equal(await picker.evaluate((el) => el === document.activeElement), true);
    // Tab closes it too; so does a press outside.
    await page.keyboard.press('Enter');
    await listbox.waitFor();
    await page.keyboard.press('Tab');
    await listbox.waitFor({ state: 'detached' });
    await picker.click();
    await listbox.waitFor();
    await root.locator('.page-head__title').click();
    await listbox.waitFor({ state: 'detached' });
    assert.deepEqual(sentOf(sent, 'update_app_category'), [], 'nothing chosen yet');

    // A choice by the keyboard stores it and brings the focus back.
    await picker.focus();
    await page.keyboard.press('Enter');
    await until(focused, option('Work'), 'the current option to take the focus');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowDown');
    assert.deepEqual(await focused(), option('Entertainment'));
    await page.keyboard.press('Enter');
    await listbox.waitFor({ state: 'detached' });
    await toast(page, 'Moved SQLite to Entertainment').waitFor();
    assert.equal((await appByKey(bridge, 'sqlite3')).category, 'entertainment');
    const moved = appRow(root, 'SQLite').getByTitle('Change category (currently Entertainment)');
    await moved.waitFor();
    assert.equal(await moved.evaluate((el) => el === document.activeElement), true, 'the focus is back on the button');
    assert.deepEqual(errors, []);
  });

  test('an app added through the file dialog is tracked under its lower-case path', { timeout: CASE_TIMEOUT }, async (t) => {
    const program = (dir) => path.join(dir, 'home', 'Apps', 'Focus Timer.AppImage');
    let picked;
    const bridge = await appsBackend(t, {
      args: (dir) => {
        picked = program(dir);
        mkdirSync(path.dirname(picked), { recursive: true });
        writeFileSync(picked, '#!/bin/sh\n');
        chmodSync(picked, 0o755);
        return ['--file-dialog-answer', picked];
      },
    });
    // Used today, before it was tracked.
    bridge.sql(`INSERT INTO foreground_usage (bundle_id, display_name, date, seconds) VALUES (${sqlText(picked)}, 'Focus Timer', '${TODAY}', 900);`);
    const { page, root, errors, sent } = await openPage(t, bridge, 'apps', 'Apps');
    await waitForApps(root, '8 apps · 2 with a limit');
    await appRow(root, 'Focus Timer').getByTitle("Quorvel's guess. Set a limit on this app to change it.").waitFor();

    await root.getByRole('button', { name: 'Add app', exact: true }).click();
    const dialog = page.getByRole('dialog', { name: 'Add an app' });
    await dialog.getByText('Pick a program from anywhere on your computer. We\'ll track it like any other app.').waitFor();
    const addButton = dialog.getByRole('button', { name: 'Add app', exact: true });
    assert.equal(await addButton.isDisabled(), true);
    await dialog.getByRole('button', { name: /Choose a program/ }).click();
    await dialog.getByText(picked, { exact: true }).waitFor();
    await dialog.getByText('Focus Timer', { exact: true }).waitFor();
    const [asked] = sentOf(sent, 'plugin:dialog|open');
    assert.equal(asked.args.options.title, 'Choose an app to add');
    assert.deepEqual(asked.args.options.filters, [{ name: 'All files', extensions: ['*'] }]);
    assert.notEqual(asked.args.options.multiple, true);
    assert.notEqual(asked.args.options.directory, true);
    await shoot(page, 'apps_add_dialog');

    await addButton.click();
    await toast(page, 'Added Focus Timer').waitFor();
    await dialog.waitFor({ state: 'detached' });
    const added = await appByKey(bridge, picked.toLowerCase());
    assert.ok(added, 'tracked under the lower-case path');
    assert.equal(added.display_name, 'Focus Timer');
    // Today's row now carries the tracked app.
    await appRow(root, 'Focus Timer').getByTitle('Change category (currently Other)').waitFor();
    assert.deepEqual(errors, []);
  });
});

// ---- Websites page helpers ----

// One line of the list: the innermost element holding the name and a rule pill.
function siteRow(root, name) {
  return root.locator('*')
    .filter({ hasText: name })
    .filter({ has: root.page().getByRole('button', { name: /^(Block|Unblock) this site$/ }) })
    .last();
}

const siteFooter = (root) => textOf(root.getByText(/^Showing \d+ of \d+ sites?/));

// The display names in the order the list shows them.
async function shownSites(root, names) {
  const text = await textOf(root);
  return names.map((n) => [n, text.indexOf(n)]).filter(([, at]) => at >= 0).sort((a, b) => a[1] - b[1]).map(([n]) => n);
}

const SITE_NAMES = ['GitHub', 'YouTube', 'news.example.net', 'Reddit', 'Twitch', 'Facebook', 'tiny.example.com', 'old.example.com', 'onlyhistory.org'];

async function waitForSites(root, expectedEyebrow) {
  await until(() => eyebrow(root), expectedEyebrow, 'the Websites page to load');
}

describe('Websites', () => {
  test('the list: rows, search and filter', { timeout: CASE_TIMEOUT }, async (t) => {
    const bridge = await sitesBackend(t);
    const { page, root, errors } = await openPage(t, bridge, 'websites', 'Websites');
    await waitForSites(root, '5 domains seen · 2 on the blocklist');
    assert.equal(await textOf(root.locator('.page-head__title')), 'Websites you visit');
    const search = root.getByLabel('Search domains');
    assert.equal(await search.getAttribute('placeholder'), 'Search 6 sites…');
    assert.match(await textOf(chip(root, 'All sites')), /^All sites 6$/);
    assert.match(await textOf(chip(root, 'On the blocklist')), /^On the blocklist 2$/);
    await until(() => shownSites(root, SITE_NAMES), ['GitHub', 'YouTube', 'news.example.net', 'Reddit', 'Twitch', 'Facebook'], 'the rows by time');
    assert.ok((await siteFooter(root)).startsWith('Showing 6 of 6 sites. Quorvel reads the address bar'));

    const expectations = {
      GitHub: ['GitHub — Dev', '50 m', 'today', 'Block'],
      YouTube: ['YouTube — Video', '25 m', '12 visits', 'Block'],
      'news.example.net': ['last 7 days', '5 m', 'today', 'Block'],
      Reddit: ['Reddit — Social', '—', 'last seen yesterday', 'Blocked'],
      Twitch: ['Twitch — Video', '—', 'last seen 3d ago', 'Block'],
      Facebook: ['Facebook — Social', '—', 'no data', 'Blocked'],
    };
    for (const [name, parts] of Object.entries(expectations)) {
      const text = await textOf(siteRow(root, name));
      for (const part of parts) assert.ok(text.includes(part), `${name} row shows ${part}: ${text}`);
    }
    await siteRow(root, 'Reddit').getByRole('button', { name: 'Unblock this site' }).waitFor();
    await siteRow(root, 'Twitch').getByRole('button', { name: 'Block this site' }).waitFor();
    await shoot(page, 'sites_list');

    await search.fill('git');
    await until(() => shownSites(root, SITE_NAMES), ['GitHub'], 'the search "git"');
    assert.ok((await siteFooter(root)).startsWith('Showing 1 of 6 sites.'));
    assert.match(await textOf(chip(root, 'All sites')), /^All sites 6$/);
    await search.fill('');
    await chip(root, 'On the blocklist').click();
    await until(() => shownSites(root, SITE_NAMES), ['Reddit', 'Facebook'], 'the blocked rows');
    await search.fill('zzqx');
    await root.getByText('No sites match your filter').waitFor();
    await chip(root, 'All sites').click();
    await search.fill('');
    await until(() => shownSites(root, SITE_NAMES), ['GitHub', 'YouTube', 'news.example.net', 'Reddit', 'Twitch', 'Facebook'], 'every row again');
    assert.deepEqual(errors, []);
  });

  test('adding a site: the typed address normalised, inline refusals, the hosts file from the stored list', { timeout: CASE_TIMEOUT }, async (t) => {
    const bridge = await sitesBackend(t);
    const { page, root, errors, sent } = await openPage(t, bridge, 'websites', 'Websites');
    await waitForSites(root, '5 domains seen · 2 on the blocklist');
    await root.getByRole('button', { name: 'Block a site' }).click();
    const dialog = page.getByRole('dialog', { name: 'Block a site' });
    const field = dialog.getByRole('textbox');
    await until(() => field.evaluate((el) => el === document.activeElement), true, 'the field to take the focus');
    assert.equal(await dialog.getByRole('button', { name: 'Block site' }).isDisabled(), true, 'nothing typed');

    // No dot: refused inline, nothing sent.
    await field.fill('localhost');
    await field.press('Enter');
    await dialog.getByText(/^That doesn't look like a valid domain\. Try something like "[a-z0-9.-]+\.[a-z]+"\.$/).waitFor();
    await shoot(page, 'sites_add_invalid');
    // Any change clears it.
    await field.fill('www.reddit.com/r/all');
    await dialog.getByText(/That doesn't look like a valid domain/).waitFor({ state: 'detached' });
    await dialog.getByRole('button', { name: 'Block site' }).click();
    await dialog.getByText('reddit.com is already on your blocklist.', { exact: true }).waitFor();
    assert.deepEqual(sentOf(sent, 'add_blocked_website'), []);

    // Stored behind the page's back: the hosts file is written from what is stored now.
    await bridge.invoke('add_blocked_website', { domain: 'late.example.com' });
    await field.fill('HTTPS://WWW.Example.ORG/path');
    await field.press('Enter');
    await toast(page, 'Blocked example.org').waitFor();
    await toast(page, 'Stays blocked until you turn it off from this list.').waitFor();
    await dialog.waitFor({ state: 'detached' });
    assert.deepEqual(sentOf(sent, 'add_blocked_website').map((c) => c.args), [{ domain: 'example.org' }]);
    assert.deepEqual(await storedBlocked(bridge), ['example.org', 'facebook.com', 'late.example.com', 'reddit.com']);
    assert.deepEqual(hostsBlocked(bridge), ['example.org', 'facebook.com', 'late.example.com', 'reddit.com']);

    // Blocked and never visited: listed, but not seen.
    await waitForSites(root, '5 domains seen · 4 on the blocklist');
    const row = await textOf(siteRow(root, 'example.org'));
    for (const part of ['no time data', '—', 'no data', 'Blocked']) assert.ok(row.includes(part), `example.org row shows ${part}: ${row}`);
    assert.deepEqual(errors, []);
  });

  test('"Until midnight tonight" just before midnight blocks for one minute', { timeout: CASE_TIMEOUT }, async (t) => {
    const bridge = await sitesBackend(t);
    const now = new Date();
    const lateEvening = new Date(now.getFullYear(), now.getMonth(), now.getDate(), 23, 59, 40);
    const { page, root, errors, sent } = await openPage(t, bridge, 'websites', 'Websites', { clock: lateEvening });
    await waitForSites(root, '5 domains seen · 2 on the blocklist');
    await siteRow(root, 'YouTube').getByRole('button', { name: 'Block this site' }).click();
    const dialog = page.getByRole('dialog', { name: 'Block youtube.com' });
    await dialog.getByText('youtube.com is blocked right now, and the block lifts itself in 1h.').waitFor();
    await dialog.getByRole('button', { name: 'Until midnight tonight' }).click();
    await dialog.getByText('youtube.com is blocked right now and comes back at midnight. It does not block again tomorrow.').waitFor();
    await shoot(page, 'sites_block_dialog');
    await dialog.getByRole('button', { name: 'Block site' }).click();
    await toast(page, 'Blocked youtube.com').waitFor();
    await toast(page, 'Comes back on its own in 1 m.').waitFor();
    await dialog.waitFor({ state: 'detached' });
    assert.deepEqual(sentOf(sent, 'block_blocked_site_temporarily').map((c) => c.args), [{ site: 'youtube.com', durationMinutes: 1, locked: false }]);
    assert.deepEqual(await storedBlocked(bridge), ['facebook.com', 'reddit.com', 'youtube.com']);
    assert.deepEqual(hostsBlocked(bridge), ['facebook.com', 'reddit.com', 'youtube.com']);
    await siteRow(root, 'YouTube').getByRole('button', { name: 'Unblock this site' }).waitFor();
    await waitForSites(root, '5 domains seen · 3 on the blocklist');
    assert.deepEqual(errors, []);
  });

  test('a temporary unblock shows on its row with the time left; turning the block off rewrites the hosts file from the stored list', { timeout: CASE_TIMEOUT }, async (t) => {
    const bridge = await sitesBackend(t, { seed: `INSERT INTO blocked_websites (domain, added_at) VALUES ('twitch.tv', '${NOW_ISO}');` });
    await bridge.invoke('apply_website_blocklist', { domains: ['reddit.com', 'facebook.com', 'twitch.tv'] });
    assert.deepEqual(hostsBlocked(bridge), ['facebook.com', 'reddit.com', 'twitch.tv']);
    const { page, root, errors, sent } = await openPage(t, bridge, 'websites', 'Websites');
    await waitForSites(root, '5 domains seen · 3 on the blocklist');

    await siteRow(root, 'Reddit').getByRole('button', { name: 'Unblock this site' }).click();
    const menu = page.getByLabel('Unblock reddit.com', { exact: true });
    for (const entry of ['For 5 minutes', 'For 15 minutes', 'For 1 hour', 'Turn the block off']) await menu.getByText(entry, { exact: true }).waitFor();
    await shoot(page, 'sites_unblock_menu');
    const asked = Math.floor(Date.now() / 1000);
    await menu.getByText('For 15 minutes', { exact: true }).click();
    await toast(page, 'Unblocked reddit.com').waitFor();
    await toast(page, 'Blocks again on its own in 15 m.').waitFor();
    assert.deepEqual(sentOf(sent, 'unblock_blocked_site_temporarily').map((c) => c.args), [{ site: 'reddit.com', durationMinutes: 15 }]);
    assert.deepEqual(hostsBlocked(bridge), ['facebook.com', 'twitch.tv']);
    assert.deepEqual(await storedBlocked(bridge), ['facebook.com', 'reddit.com', 'twitch.tv']);
    // Still on the stored list, lifted for now: the row says until when, and the answer has the end.
    const pill = siteRow(root, 'Reddit').getByRole('button', { name: 'Unblocked · 15 min left: unblock options' });
    await pill.waitFor();
    assert.equal(norm(await pill.textContent()), 'Unblocked · 15 min left');
    const until = (await bridge.invoke('list_blocked_websites')).find((w) => w.domain === 'reddit.com').unblocked_until;
    assert.ok(until >= asked + 15 * 60 && until <= Math.ceil(Date.now() / 1000) + 15 * 60, `ends 15 minutes on: ${until - asked}`);
    await shoot(page, 'sites_unblocked_time_left');

    // Stored behind the page's back after its last read.
    await bridge.invoke('add_blocked_website', { domain: 'late.example.com' });
    await siteRow(root, 'Twitch').getByRole('button', { name: 'Unblock this site' }).click();
    await page.getByLabel('Unblock twitch.tv', { exact: true }).getByText('Turn the block off', { exact: true }).click();
    await toast(page, 'Unblocked twitch.tv').waitFor();
    assert.deepEqual(await storedBlocked(bridge), ['facebook.com', 'late.example.com', 'reddit.com']);
    // reddit.com stays out while its unblock runs.
    assert.deepEqual(hostsBlocked(bridge), ['facebook.com', 'late.example.com']);
    await siteRow(root, 'Twitch').getByRole('button', { name: 'Block this site' }).waitFor();
    assert.deepEqual(errors, []);
  });

  test('an unblock from the block page shows on the page at once, with its time left', { timeout: CASE_TIMEOUT }, async (t) => {
    const bridge = await sitesBackend(t, { blockPage: true });
    await bridge.invoke('apply_website_blocklist', { domains: ['reddit.com', 'facebook.com'] });
    const { page, root, errors } = await openPage(t, bridge, 'websites', 'Websites');
    await waitForSites(root, '5 domains seen · 2 on the blocklist');
    await siteRow(root, 'Facebook').getByRole('button', { name: 'Unblock this site' }).waitFor();

    // As the block page asks, from its own origin.
    const answer = await fetch(`${bridge.base}/api/unblock`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', Origin: bridge.base },
      body: JSON.stringify({ site: 'facebook.com', duration: 15 }),
    });
    assert.equal(answer.status, 200);
    // Heard, not polled: well before the page's own 15-second read.
    await siteRow(root, 'Facebook').getByRole('button', { name: 'Unblocked · 15 min left: unblock options' }).waitFor({ timeout: 5000 });
    assert.ok((await textOf(siteRow(root, 'Reddit'))).includes('Blocked'), 'the other block is unchanged');
    assert.deepEqual(hostsBlocked(bridge), ['reddit.com']);
    assert.deepEqual(errors, []);
  });

  test('the extension note shows while no heartbeat is fresh', { timeout: CASE_TIMEOUT }, async (t) => {
    const bridge = await sitesBackend(t, { blockPage: true });
    const { page, root, errors } = await openPage(t, bridge, 'websites', 'Websites');
    await waitForSites(root, '5 domains seen · 2 on the blocklist');
    // Never reported: 0 is stale.
    await root.getByText('The Chrome extension is not installed.').waitFor();
    await root.getByText('Until it is, a blocked site shows Chrome\'s own error page.').waitFor();
    await shoot(page, 'sites_extension_note');
    // The extension comes with the program: a guide in the window, no store page.
    await root.getByRole('button', { name: 'Install it' }).click();
    const guide = page.getByRole('dialog', { name: 'Install the browser extension' });
    await showChromiumSteps(guide);
    await guide.getByText('Load unpacked').waitFor();
    assert.equal(bridge.log.includes('would open'), false);
    await guide.getByRole('button', { name: 'Done' }).click();
    await guide.waitFor({ state: 'hidden' });

    // A heartbeat now, with the key the extension has from its native host:
    // the next start of the page shows no note.
    const { head } = await bridge.rawGet('/api/extension/heartbeat', undefined, bridge.keyHeaders());
    assert.match(head, /^HTTP\/1\.1 200/);
    await page.reload();
    await page.locator('aside.sidebar').waitFor();
    const answered = page.waitForResponse((r) => r.url().startsWith(`${bridge.api}/invoke`) && (r.request().postData() ?? '').includes('"get_extension_status"'));
    await page.locator('aside.sidebar').getByRole('button', { name: 'Websites', exact: true }).click();
    await waitForSites(root, '5 domains seen · 2 on the blocklist');
    await answered;
    await page.waitForTimeout(300);  // the answer reaches the page's state
    assert.equal(await root.getByText('The Chrome extension is not installed.').count(), 0);
    assert.deepEqual(errors, []);
  });

  test('unreadable browser histories are listed with their reasons', { timeout: CASE_TIMEOUT }, async (t) => {
    const bridge = await sitesBackend(t, {
      history: null,
      prepare: (dir) => {
        // Chromium's history is not a database; Chrome's is a folder.
        const chromium = path.join(dir, 'home', '.config', 'chromium', 'Default', 'History');
        mkdirSync(path.dirname(chromium), { recursive: true });
        writeFileSync(chromium, 'this is not a database, just some text long enough to be read as a header\n'.repeat(20));
        mkdirSync(path.join(dir, 'home', '.config', 'google-chrome', 'Default', 'History'), { recursive: true });
      },
    });
    const { errors: reasons } = await bridge.invoke('get_today_website_visits');
    assert.deepEqual(reasons.map((e) => e.browser).sort(), ['Chrome', 'Chromium']);
    assert.match(reasons.find((e) => e.browser === 'Chromium').reason, /not a database/);

    const { page, root, errors } = await openPage(t, bridge, 'websites', 'Websites');
    await waitForSites(root, '5 domains seen · 2 on the blocklist');
    const box = root.locator('*')
      .filter({ hasText: "Couldn't read 2 browsers" })
      .filter({ hasText: 'Chromium:' })
      .filter({ hasText: 'Chrome:' })
      .last();
    await box.waitFor();
    const text = await textOf(box);
    assert.ok(text.startsWith("Couldn't read 2 browsers"), text);
    for (const { browser: name, reason } of reasons) {
      assert.ok(text.includes(`${name}: ${norm(reason)}`), `the box lists ${name}: ${reason}\n${text}`);
      const weight = await box.getByText(name, { exact: true }).evaluate((el) => Number(getComputedStyle(el).fontWeight));
      assert.ok(weight >= 600, `${name} in bold (${weight})`);
    }
    await shoot(page, 'sites_history_errors');
    // The list itself is still there.
    await siteRow(root, 'GitHub').waitFor();
    assert.deepEqual(errors, []);
  });
});

// ---------------------------------------------------------------------------
// Both pages full: a hundred installed programs (a third used today, some
// limited) and fifty sites.

const MANY_APPS = [
  'Visual Studio Code', 'Slack', 'Spotify', 'Discord', 'Firefox', 'Thunderbird', 'GIMP', 'Inkscape', 'Blender', 'Krita',
  'LibreOffice Writer', 'LibreOffice Calc', 'LibreOffice Impress', 'Obsidian', 'Notion', 'Figma', 'Zoom', 'Telegram', 'Signal', 'WhatsApp',
  'Steam', 'Minecraft', 'VLC', 'OBS Studio', 'Audacity', 'Kdenlive', 'Shotcut', 'HandBrake', 'Darktable', 'RawTherapee',
  'Scribus', 'Calibre', 'Zotero', 'Anki', 'KeePassXC', 'Bitwarden', '1Password', 'Postman', 'Insomnia', 'DBeaver',
  'pgAdmin', 'Wireshark', 'FileZilla', 'Transmission', 'qBittorrent', 'Remmina', 'VirtualBox', 'Docker Desktop', 'Podman Desktop', 'GitKraken',
  'Sublime Text', 'Emacs', 'Neovim', 'IntelliJ IDEA', 'PyCharm', 'WebStorm', 'Android Studio', 'Godot', 'Unity Hub', 'Evolution',
  'Geary', 'Element', 'Mattermost', 'Rocket.Chat', 'Microsoft Teams', 'Skype', 'Jitsi Meet', 'Chromium', 'Brave', 'Vivaldi',
  'Opera', 'Tor Browser', 'Epiphany', 'Rhythmbox', 'Lollypop', 'Clementine', 'Strawberry', 'Amberol', 'Celluloid', 'mpv',
  'Totem', 'Cheese', 'Shotwell', 'digiKam', 'Flameshot', 'Peek', 'Kazam', 'SimpleScreenRecorder', 'Meld', 'Okular',
  'Evince', 'Xournal++', 'Foliate', 'NewsFlash', 'Fragments', 'Lutris', 'Heroic Games Launcher', 'Bottles', 'RetroArch', 'Dolphin Emulator',
];
const VENDORS = ['Microsoft', 'Slack Technologies', 'Spotify AB', 'Discord Inc.', 'Mozilla', 'Mozilla', 'The GIMP Team', 'Inkscape Project', 'Blender Foundation', 'KDE'];

// A hundred different executables of this machine, plain files (a link would be
// followed to its target and named after it).
function machinePrograms(n) {
  const out = [];
  for (const name of readdirSync('/usr/bin').sort()) {
    if (!/^[a-z][a-z0-9-]*$/.test(name)) continue;
    try {
      const st = lstatSync(path.join("/usr/bin", name), { throwIfNoEntry: false });
      if (!st?.isFile() || !(st.mode & 0o111) || st.nlink > 1) continue;
    } catch {
      continue;
    }
    out.push(path.join('/usr/bin', name));
    if (out.length === n) break;
  }
  assert.equal(out.length, n, `${n} programs in /usr/bin`);
  return out;
}

const SITES = [
  'youtube.com', 'github.com', 'reddit.com', 'twitter.com', 'x.com', 'facebook.com', 'instagram.com', 'linkedin.com', 'slack.com', 'notion.so',
  'figma.com', 'google.com', 'spotify.com', 'discord.com', 'twitch.tv', 'netflix.com', 'amazon.com', 'wikipedia.org', 'stackoverflow.com', 'news.ycombinator.com',
  'tiktok.com', 'whatsapp.com', 'telegram.org', 'medium.com', 'nytimes.com', 'bbc.co.uk', 'theguardian.com', 'docs.python.org', 'developer.mozilla.org', 'npmjs.com',
  'crates.io', 'pypi.org', 'arxiv.org', 'lwn.net', 'example.org', 'weather.example.net', 'recipes.example.com', 'chess.com', 'duolingo.com', 'khanacademy.org',
  'substack.com', 'pinterest.com', 'etsy.com', 'ebay.com', 'imdb.com', 'soundcloud.com', 'bandcamp.com', 'openstreetmap.org', 'archive.org', 'quorvel-blog.example',
];

test('screenshots of both pages with a hundred apps and fifty sites', { timeout: CASE_TIMEOUT }, async (t) => {
  let programs;
  const bridge = await backend(t, {
    prepare: (dir) => {
      programs = machinePrograms(MANY_APPS.length);
      writeDesktopEntries(dir, MANY_APPS.map((name, i) => ({
        id: `app${String(i).padStart(3, '0')}`,
        name,
        exec: `${programs[i]} %U`,
        vendor: i < VENDORS.length ? VENDORS[i] : (i % 3 === 0 ? `${name.split(' ')[0]} Labs` : undefined),
      })));
      writeChromiumHistory(dir, Object.fromEntries(SITES.slice(0, 12).map((d, i) => [d, 30 - i * 2])));
    },
  });
  const usage = [];
  const tracked = [];
  for (let i = 0; i < 34; i++) {
    usage.push(`(${sqlText(programs[i])}, ${sqlText(MANY_APPS[i])}, '${TODAY}', ${7200 - i * 200})`);
  }
  // Over, near and within their limits, and one on weekdays only.
  for (const [i, minutes, days] of [[0, 60, 127], [1, 120, 127], [2, 90, 31], [4, 180, 127], [8, 45, 96], [20, 240, 127]]) {
    tracked.push(`(${sqlText(path.basename(programs[i]))}, ${sqlText(MANY_APPS[i])}, 'work', ${minutes}, 'soft', ${days})`);
  }
  // Used today and known only from that.
  usage.push(`('/opt/zed/zed', 'Zed', '${TODAY}', 2500)`, `('/home/ada/.local/bin/hx', 'Helix', '${TODAY}', 1300)`);
  const sites = SITES.map((domain, i) => `('${i % 4 === 3 ? daysAgo(1 + (i % 6)) : TODAY}', '${domain}', ${5400 - i * 100}, '${NOW_ISO}')`);
  const blocked = SITES.filter((_, i) => i % 6 === 2).map((d) => `('${d}', '${NOW_ISO}')`);
  bridge.sql(`
    INSERT INTO foreground_usage (bundle_id, display_name, date, seconds) VALUES ${usage.join(',')};
    INSERT INTO apps (bundle_id, display_name, category, daily_limit_minutes, block_mode, block_days_of_week) VALUES ${tracked.join(',')};
    INSERT INTO site_time (date, domain, seconds, last_seen_at) VALUES ${sites.join(',')};
    INSERT INTO blocked_websites (domain, added_at) VALUES ${blocked.join(',')}, ('blocked-only.example', '${NOW_ISO}');`);

  const { page, root, errors } = await openPage(t, bridge, 'apps', 'Apps');
  await waitForApps(root, '102 apps · 6 with a limit');
  assert.equal(await root.getByLabel('Search apps').getAttribute('placeholder'), 'Search 100 installed apps…');
  assert.equal(await footer(root), 'Showing 102 of 102 apps');
  await page.waitForTimeout(500);  // icons and the rows' fade
  await shoot(page, 'apps_full_dark');
  await root.getByText(/^Showing \d+ of \d+ apps?$/).scrollIntoViewIfNeeded();
  await page.waitForTimeout(300);
  await shoot(page, 'apps_full_dark_bottom');

  await page.locator('aside.sidebar').getByRole('button', { name: 'Websites', exact: true }).click();
  const sitesRoot = page.getByTestId('page-websites');
  await sitesRoot.waitFor({ state: 'visible' });
  await waitForSites(sitesRoot, `50 domains seen · ${blocked.length + 1} on the blocklist`);
  await page.waitForTimeout(500);
  await shoot(page, 'sites_full_dark');
  await sitesRoot.getByText(/^Showing \d+ of \d+ sites?/).scrollIntoViewIfNeeded();
  await page.waitForTimeout(300);
  await shoot(page, 'sites_full_dark_bottom');

  // The light theme, once each.
  await bridge.invoke('set_setting', { key: 'theme', value: 'light' });
  await page.reload();
  await page.locator('aside.sidebar').getByRole('button', { name: 'Websites', exact: true }).click();
  await waitForSites(sitesRoot, `50 domains seen · ${blocked.length + 1} on the blocklist`);
  await page.waitForTimeout(500);
  await shoot(page, 'sites_full_light');
  await page.locator('aside.sidebar').getByRole('button', { name: 'Apps', exact: true }).click();
  await waitForApps(root, '102 apps · 6 with a limit');
  await page.waitForTimeout(500);
  await shoot(page, 'apps_full_light');
  assert.deepEqual(errors, []);
});
