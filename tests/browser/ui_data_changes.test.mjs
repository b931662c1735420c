// Changes made outside the page's own calls reach the open page without a reload, in a
// real Chromium against the real backend: the commands go to the test bridge directly,
// as another window, a context rule, the tray or the block page would make them. The pages
// read these lists only at mount and on news of a change, so only the news can show them.
//
//   QUORVEL_TEST_BRIDGE=<build>/src/quorvel_test_bridge QUORVEL_UI_ROOT=<build>/src/ui-dist \
//     node --test ui_data_changes.test.mjs
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { localYmd, openApp, startApp } from './harness.mjs';

const CASE_TIMEOUT = 60_000;
// Far below any period of the pages' own; the news itself comes within a second.
const HEARD_WITHIN_MS = 5000;

const navigate = (page, name) => page.locator('aside.sidebar').getByRole('button', { name, exact: true }).click();

describe('a change made elsewhere', () => {
  test('a schedule stored by another caller shows on the open Schedule page', { timeout: CASE_TIMEOUT }, async (t) => {
    const bridge = await startApp({ t });
    const slack = await bridge.invoke('add_manual_app', { bundleId: '/usr/lib/slack/slack', displayName: 'Slack' });
    const { page, errors } = await openApp(t, bridge);
    await navigate(page, 'Schedule');
    const schedule = page.getByTestId('page-schedule');
    await schedule.getByText('No schedules yet').first().waitFor();

    await bridge.invoke('insert_schedule', {
      name: 'Night owl',
      enabled: true,
      daysOfWeek: 127,
      startMinutes: 1380,
      endMinutes: 420,
      appIdsJson: JSON.stringify([slack.id]),
      startDate: null,
      endDate: null,
    });
    await schedule.getByText('Night owl', { exact: true }).first().waitFor({ timeout: HEARD_WITHIN_MS });
    await schedule.getByText('Blocks Slack').waitFor({ timeout: HEARD_WITHIN_MS });
    assert.deepEqual(errors, []);
  });

  test('a focus profile saved by another caller shows in the open Settings editor and the sidebar, and an open draft stays', { timeout: CASE_TIMEOUT }, async (t) => {
    const bridge = await startApp({ t });
    const { page, errors } = await openApp(t, bridge);
    await navigate(page, 'Settings');
    const settings = page.getByTestId('page-settings');
    await settings.getByRole('button', { name: /^Focus profiles/ }).click();
    await settings.getByText('No profiles yet.', { exact: false }).waitFor();
    const sidebar = page.locator('aside.sidebar');
    await sidebar.getByRole('button', { name: 'Start 25-minute focus' }).waitFor();

    // A draft of the page's own, open while the news arrives.
    await settings.getByRole('button', { name: 'New profile' }).click();
    const dialog = page.getByRole('dialog', { name: 'New focus profile' });
    await dialog.getByLabel('Name', { exact: true }).fill('My draft');

    await bridge.invoke('insert_focus_profile', {
      name: 'Deep writing',
      description: null,
      mode: 'deep',
      durationMinutes: 52,
      breakMinutes: 17,
      cycles: 4,
      blockedAppIdsJson: '[]',
      blockedSitesJson: '[]',
      applyBlocks: false,
      locked: false,
    });
    await settings
      .getByRole('list', { name: 'Focus profiles' })
      .getByText('Deep writing', { exact: true })
      .waitFor({ timeout: HEARD_WITHIN_MS });
    await sidebar.getByRole('button', { name: 'Start Deep writing' }).waitFor({ timeout: HEARD_WITHIN_MS });
    assert.equal(await settings.getByText('Loading profiles…').count(), 0);
    assert.equal(await dialog.getByLabel('Name', { exact: true }).inputValue(), 'My draft');
    assert.deepEqual(errors, []);
  });

  test('a limit saved by another caller shows on the open Today page', { timeout: CASE_TIMEOUT }, async (t) => {
    const bridge = await startApp({ t });
    bridge.sql(`INSERT INTO foreground_usage (bundle_id, display_name, date, seconds) VALUES
      ('/usr/lib/slack/slack', 'Slack', '${localYmd(new Date())}', 1800);`);
    const { page, errors } = await openApp(t, bridge, { ready: (p) => p.getByTestId('page-dashboard') });
    const today = page.getByTestId('page-dashboard');
    await today.getByRole('button', { name: 'Set a limit on Slack' }).waitFor();

    // 30 minutes used of 15: over, as soon as the page hears of it.
    await bridge.invoke('save_app_limit', {
      id: null,
      bundleId: '/usr/lib/slack/slack',
      displayName: 'Slack',
      category: null,
      minutes: 15,
      daysOfWeek: null,
      warningMinutes: null,
      blockMode: 'soft',
    });
    await today
      .getByRole('button', { name: 'Slack is over its limit — change the limit' })
      .waitFor({ timeout: HEARD_WITHIN_MS });
    assert.deepEqual(errors, []);
  });
});
