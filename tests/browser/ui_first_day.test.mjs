// What a first day of use runs into, in a real Chromium against the real
// backend: a program added by hand is listed at once and offered by a schedule
// already on screen; a tracked program keeps its own name on Today and Insights;
// the Websites page's small texts; the focus screen over a long page; the
// setup run again with the stored name; and a factory reset that forgets the
// page's own stored settings.
//
//   QUORVEL_TEST_BRIDGE=<build>/src/quorvel_test_bridge QUORVEL_UI_ROOT=<build>/src/ui-dist \
//     node --test ui_first_day.test.mjs
// Screenshots go to $QUORVEL_SHOTS when set.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { chmodSync, mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';

import { daysAgo, openApp, shoot, startApp, toast, until } from './harness.mjs';

const CASE_TIMEOUT = 60_000;
const TODAY = daysAgo(0);

// A fresh backend per test, past the first run.
const backend = (t, options = {}) => startApp({ t, settings: { user_name: 'Ada' }, ...options });

const open = (t, bridge, { height = 900 } = {}) =>
  openApp(t, bridge, { viewport: { width: 1440, height }, colorScheme: 'dark' });

const PAGE_IDS = { Today: 'dashboard' };

async function goTo(page, nav) {
  await page.locator('aside.sidebar').getByRole('button', { name: nav, exact: true }).click();
  const root = page.getByTestId(`page-${PAGE_IDS[nav] ?? nav.toLowerCase()}`);
  await root.waitFor({ state: 'visible' });
  return root;
}

// The text as written, not as styled: eyebrows are set in capitals.
const textOf = (locator) => locator.evaluate((el) => el.textContent.replace(/\s+/g, ' ').trim());

describe('the first day', () => {
  test('a program added by hand is listed at once and offered by a schedule already read', { timeout: CASE_TIMEOUT }, async (t) => {
    let program;
    const bridge = await backend(t, {
      args: (dir) => {
        program = path.join(dir, 'home', 'Apps', 'notepad');
        mkdirSync(path.dirname(program), { recursive: true });
        writeFileSync(program, '#!/bin/sh\n');
        chmodSync(program, 0o755);
        return ['--file-dialog-answer', program];
      },
    });
    const slack = await bridge.invoke('add_manual_app', { bundleId: '/usr/lib/slack/slack', displayName: 'Slack' });
    await bridge.invoke('insert_schedule', {
      name: 'Deep work', enabled: true, daysOfWeek: 31, startMinutes: 540, endMinutes: 1020,
      appIdsJson: JSON.stringify([slack.id]), startDate: null, endDate: null,
    });
    const { page, errors } = await open(t, bridge);
    // The Schedule page reads its lists now and stays mounted.
    const schedule = await goTo(page, 'Schedule');
    await schedule.getByText('Blocks Slack').waitFor();

    const apps = await goTo(page, 'Apps');
    const eyebrow = () => textOf(apps.locator('.page-head__eyebrow'));
    await until(eyebrow, '1 apps · 0 with a limit', 'the tracked app to be listed');
    await apps.getByRole('button', { name: 'Add app', exact: true }).click();
    const dialog = page.getByRole('dialog', { name: 'Add an app' });
    await dialog.getByRole('button', { name: /Choose a program/ }).click();
    await dialog.getByText(program, { exact: true }).waitFor();
    await dialog.getByRole('button', { name: 'Add app', exact: true }).click();
    await toast(page, 'Added notepad').waitFor();
    await dialog.waitFor({ state: 'detached' });
    // No usage yet: listed all the same, at 0 m.
    await until(eyebrow, '2 apps · 0 with a limit', 'the added app to be listed at once');
    const line = apps.locator('.apps-table__line').filter({ has: page.getByRole('button', { name: 'notepad — no limit. Set one.' }) });
    assert.equal(await textOf(line.locator('.apps-table__time')), '0 m');
    await shoot(page, 'first_day_apps_added');

    await goTo(page, 'Schedule');
    await schedule.getByRole('button', { name: 'Edit Deep work' }).click();
    const edit = page.getByTestId('edit-schedule-dialog');
    await edit.getByRole('checkbox', { name: 'notepad' }).waitFor();
    await shoot(page, 'first_day_schedule_edit');
    assert.deepEqual(errors, []);
  });

  test('a tracked program keeps its name on Today and Insights, where usage knows it by its file', { timeout: CASE_TIMEOUT }, async (t) => {
    const bridge = await backend(t);
    await bridge.invoke('add_manual_app', { bundleId: '/usr/bin/focuswriter', displayName: 'Focus Writer' });
    bridge.sql(`INSERT INTO foreground_usage (bundle_id, display_name, date, seconds) VALUES
      ('/usr/bin/focuswriter', 'focuswriter', '${TODAY}', 2400),
      ('/usr/bin/gimp', 'gimp', '${TODAY}', 1200);`);
    const { page, errors } = await open(t, bridge);
    // The Apps page names it so already (its second line is the file's name).
    for (const nav of ['Today', 'Insights']) {
      const root = await goTo(page, nav);
      await root.getByText('Focus Writer', { exact: true }).first().waitFor();
      assert.equal(await root.getByText('focuswriter', { exact: true }).count(), 0, `${nav} names the file`);
      // An untracked program keeps the name its usage has.
      await root.getByText('gimp', { exact: true }).first().waitFor();
      await shoot(page, `first_day_names_${nav.toLowerCase()}`);
    }
    assert.deepEqual(errors, []);
  });

  test('Websites: one domain in the singular, and the open unblock menu left uncovered', { timeout: CASE_TIMEOUT }, async (t) => {
    const bridge = await backend(t);
    await bridge.invoke('add_blocked_website', { domain: 'reddit.com' });
    // Seen too: a blocked domain never visited is not a domain seen.
    bridge.sql(`INSERT INTO site_time (date, domain, seconds, last_seen_at) VALUES ('${TODAY}', 'reddit.com', 120, '${new Date().toISOString()}');`);
    const { page, errors } = await open(t, bridge);
    const sites = await goTo(page, 'Websites');
    await until(() => textOf(sites.locator('.page-head__eyebrow')), '1 domain seen · 1 on the blocklist', 'the eyebrow');
    const pill = sites.getByRole('button', { name: 'Unblock this site' });
    assert.equal(await pill.getAttribute('title'), 'Click for unblock options');
    await pill.click();
    await page.getByRole('menuitem', { name: 'For 5 minutes' }).waitFor();
    assert.equal(await pill.getAttribute('title'), null, 'no tooltip over the open menu');
    await shoot(page, 'first_day_websites_menu');
    assert.deepEqual(errors, []);
  });

  test('the focus screen covers a long page whole, its scroll bar too', { timeout: CASE_TIMEOUT }, async (t) => {
    const bridge = await backend(t);
    // Enough tracked programs for the Apps page to scroll.
    const values = Array.from({ length: 60 }, (_, i) => `('/usr/bin/tool${i}', 'Tool ${i}')`).join(',');
    bridge.sql(`INSERT INTO apps (bundle_id, display_name) VALUES ${values};`);
    const { page, errors } = await open(t, bridge, { height: 700 });
    const apps = await goTo(page, 'Apps');
    await apps.getByText(/^Showing \d+ of \d+ apps$/).waitFor();
    const layer = page.locator('.page-host__layer[data-page="apps"]');
    const scrolls = () => layer.evaluate((el) => [el.scrollHeight > el.clientHeight, getComputedStyle(el).overflowY]);
    assert.deepEqual(await scrolls(), [true, 'auto']);
    await layer.evaluate((el) => { el.scrollTop = 300; });
    await shoot(page, 'first_day_focus_page_below');

    await page.locator('aside.sidebar').getByRole('button', { name: 'Start 25-minute focus' }).click();
    await page.getByText('25 min remaining').waitFor();
    assert.deepEqual(await scrolls(), [true, 'hidden']);
    await page.waitForTimeout(800);  // the screen's fade
    await shoot(page, 'first_day_focus_overlay');

    await page.getByRole('button', { name: 'End session' }).click();
    await page.getByRole('button', { name: 'End it' }).click();
    await page.locator('aside.sidebar').waitFor();
    assert.deepEqual(await scrolls(), [true, 'auto']);
    assert.equal(await layer.evaluate((el) => el.scrollTop), 300, 'the page kept its place');
    assert.deepEqual(errors, []);
  });

  test('"Run setup" offers the stored name again on the name step', { timeout: CASE_TIMEOUT }, async (t) => {
    const bridge = await backend(t);
    const { page, errors } = await open(t, bridge);
    const settings = await goTo(page, 'Settings');
    await settings.getByRole('button', { name: 'Run setup' }).click();
    await page.getByRole('button', { name: 'Get started' }).click();
    const next = page.getByRole('button', { name: 'Continue', exact: true });
    await until(() => next.isEnabled(), true, 'the import to finish', 20_000);
    await next.click();
    await page.getByRole('heading', { name: 'What\'s your name?' }).waitFor();
    const name = page.getByRole('textbox', { name: 'Your name' });
    assert.equal(await name.inputValue(), 'Ada');
    assert.equal(await next.isEnabled(), true);
    await shoot(page, 'first_day_run_setup_name');
    assert.deepEqual(errors, []);
  });

  test('a factory reset forgets the focus length the page stored', { timeout: CASE_TIMEOUT }, async (t) => {
    const bridge = await backend(t);
    const { page, errors } = await open(t, bridge);
    const settings = await goTo(page, 'Settings');
    await settings.getByRole('radio', { name: '15m', exact: true }).or(settings.getByRole('button', { name: '15m', exact: true })).click();
    const stored = () => page.evaluate(() => localStorage.getItem('quorvel.defaultFocusMinutes'));
    await until(stored, '15', 'the length to be stored');
    await page.locator('aside.sidebar').getByRole('button', { name: 'Start 15-minute focus' }).waitFor();

    await settings.getByRole('button', { name: 'Delete everything' }).click();
    const dialog = page.getByRole('dialog', { name: 'Reset all data?' });
    const reloaded = page.waitForEvent('load', { timeout: 15_000 });
    await dialog.getByPlaceholder('RESET').fill('RESET');
    await dialog.getByPlaceholder('RESET').press('Enter');
    await reloaded;
    await page.getByRole('heading', { name: 'Hi, I\'m Quorvel.' }).waitFor();
    assert.equal(await stored(), null);
    assert.equal(await page.locator('aside.sidebar').getByRole('button', { name: 'Start 25-minute focus' }).count(), 1);
    await page.waitForTimeout(1000);
    await shoot(page, 'first_day_welcome_after_reset');
    assert.deepEqual(errors, []);
  });
});
