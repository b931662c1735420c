// A focus profile that blocks, in a real Chromium against the real backend: its programs
// (a tracked one, and an installed one added to the tracked apps on save) and its sites
// (typed, and one suggested from the blocklist) picked in the profile dialog and stored,
// with the lock; then the locked session run from the sidebar: the focus screen offers no
// way out, and a reload of the page takes the running session back from the backend.
//
//   QUORVEL_TEST_BRIDGE=<build>/src/quorvel_test_bridge QUORVEL_UI_ROOT=<build>/src/ui-dist \
//     node --test ui_focus_blocks.test.mjs
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';

import { insertFocusProfile, loadApp, openApp, shoot, startApp, toast, until } from './harness.mjs';

const CASE_TIMEOUT = 90_000;

// Installed programs come from desktop entries in the backend's own data folder; the
// system's folder is empty so the machine's own programs stay out.
function writeDesktopEntries(dir) {
  const apps = path.join(dir, 'home', '.local', 'share', 'applications');
  mkdirSync(apps, { recursive: true });
  mkdirSync(path.join(dir, 'system-share'), { recursive: true });
  const entries = [
    ['org.sqlite.SQLite', 'SQLite', '/usr/bin/sqlite3 %F'],
    ['ninja', 'Ninja', '/usr/bin/ninja'],
  ];
  for (const [id, name, exec] of entries) {
    writeFileSync(path.join(apps, `${id}.desktop`), `[Desktop Entry]\nType=Application\nName=${name}\nExec=${exec}\n`);
  }
}

async function backend(t) {
  const bridge = await startApp({ t, settings: { user_name: 'Ada' }, prepare: writeDesktopEntries });
  bridge.sql(`INSERT INTO apps (bundle_id, display_name, category) VALUES ('/usr/bin/cmake', 'CMake', 'work');`);
  await bridge.invoke('add_blocked_website', { domain: 'reddit.com' });
  return bridge;
}

async function openSettingsProfiles(t, bridge) {
  const opened = await openApp(t, bridge);
  const { page } = opened;
  await page.locator('aside.sidebar').getByRole('button', { name: 'Settings', exact: true }).click();
  const settings = page.getByTestId('page-settings');
  await settings.waitFor({ state: 'visible' });
  await settings.getByRole('button', { name: /^Focus profiles/ }).click();
  return { ...opened, settings };
}

describe('a focus profile that blocks', () => {
  test('picks a tracked and an installed program and two sites, locks, and stores them', { timeout: CASE_TIMEOUT }, async (t) => {
    const bridge = await backend(t);
    const { page, settings, errors } = await openSettingsProfiles(t, bridge);
    await settings.getByRole('button', { name: 'New profile' }).click();
    const dialog = page.getByRole('dialog', { name: 'New focus profile' });
    await dialog.getByLabel('Name', { exact: true }).fill('No feeds');

    const programs = dialog.getByRole('list', { name: 'Programs' });
    await programs.getByRole('checkbox', { name: 'CMake' }).check();
    await dialog.getByLabel('Programs to block').fill('sql');
    await until(() => programs.getByRole('checkbox').count(), 1, 'the search to leave SQLite alone');
    await programs.getByRole('checkbox', { name: 'SQLite' }).check();

    const site = dialog.getByLabel('Sites to block');
    await site.fill('not a site');
    await dialog.getByRole('button', { name: 'Add site' }).click();
    await dialog.getByRole('alert').filter({ hasText: "doesn't look like a valid domain" }).waitFor();
    await site.fill('https://www.YouTube.com/watch?v=1');
    await site.press('Enter');
    await dialog.getByRole('group', { name: 'Suggested sites' }).getByRole('button', { name: 'reddit.com' }).click();
    assert.deepEqual(await dialog.getByRole('list', { name: 'Sites' }).getByRole('listitem').allTextContents(), [
      'youtube.com',
      'reddit.com',
    ]);

    await dialog.getByRole('checkbox', { name: 'Locked until the end' }).check();
    await shoot(page, 'focus_profile_blocks');
    await dialog.getByRole('button', { name: 'Create profile' }).click();
    await toast(page, 'Created "No feeds"').waitFor();

    const apps = await bridge.invoke('list_apps');
    const idOf = (bundle) => apps.find((a) => a.bundle_id === bundle)?.id;
    assert.ok(idOf('/usr/bin/sqlite3'), 'SQLite is tracked now');
    const [stored] = await bridge.invoke('list_focus_profiles');
    assert.deepEqual(JSON.parse(stored.blocked_app_ids_json).sort(), [idOf('/usr/bin/cmake'), idOf('/usr/bin/sqlite3')].sort());
    assert.deepEqual(JSON.parse(stored.blocked_sites_json), ['youtube.com', 'reddit.com']);
    assert.equal(stored.apply_blocks, true);
    assert.equal(stored.locked, true);

    // Opened again, the dialog shows what was stored.
    await settings.getByRole('button', { name: 'Edit No feeds' }).click();
    const edit = page.getByRole('dialog', { name: 'Edit profile' });
    assert.equal(await edit.getByRole('checkbox', { name: 'CMake' }).isChecked(), true);
    assert.equal(await edit.getByRole('checkbox', { name: 'SQLite' }).isChecked(), true);
    assert.equal(await edit.getByRole('checkbox', { name: 'Ninja' }).isChecked(), false);
    assert.equal(await edit.getByRole('checkbox', { name: 'Locked until the end' }).isChecked(), true);
    assert.deepEqual(errors, []);
  });

  test('a locked session offers no way out and comes back after a reload', { timeout: CASE_TIMEOUT }, async (t) => {
    const bridge = await backend(t);
    await insertFocusProfile(bridge, {
      name: 'Exam', mode: 'custom', durationMinutes: 30, breakMinutes: 5, cycles: 2,
      blockedSitesJson: '["youtube.com"]', applyBlocks: true, locked: true,
    });
    const { page, errors } = await openApp(t, bridge);
    await page.locator('aside.sidebar').getByRole('button', { name: 'Start Exam' }).click();
    const overlay = page.getByRole('dialog', { name: 'Focus session' });
    await overlay.getByTestId('focus-overlay-locked').filter({ hasText: /^Locked until ((Mon|Tue|Wed|Thu|Fri|Sat|Sun) )?\d\d:\d\d$/ }).waitFor();
    const controls = () => overlay.locator('.focus-overlay__controls button').allTextContents();
    assert.deepEqual((await controls()).map((s) => s.trim()), ['+5 min']);
    await page.keyboard.press('Escape');
    const held = await bridge.invoke('get_focus_block');
    assert.equal(held.locked, true);
    assert.deepEqual(held.sites, ['youtube.com']);

    await loadApp(page, bridge);
    await overlay.getByTestId('focus-overlay-locked').waitFor();
    assert.deepEqual((await controls()).map((s) => s.trim()), ['+5 min']);
    await shoot(page, 'focus_locked_overlay');

    // Ctrl+Q says the lock's words and offers only to hide the window.
    await page.keyboard.press('Control+q');
    const quit = page.getByRole('dialog', { name: 'Quorvel is locked' });
    await quit.waitFor();
    assert.match(
      await quit.textContent(),
      /Exam is locked until ((Mon|Tue|Wed|Thu|Fri|Sat|Sun) )?\d\d:\d\d\. Quorvel keeps running until then; quitting now only hides its window\./,
    );
    await quit.getByRole('button', { name: 'Hide Quorvel' }).waitFor();
    // Shot once its fade-in is over.
    await page.waitForFunction(() => getComputedStyle(document.querySelector('[data-testid="quit-dialog"]')).opacity === '1');
    await shoot(page, 'quit_locked_dialog');
    await quit.getByRole('button', { name: 'Cancel' }).click();
    assert.deepEqual(errors, []);
  });
});
