// Changes made outside the page's own calls reach the open page without a reload, in a
// real Chromium against the real backend: the commands go to the test bridge directly,
// as another window, a context rule, the tray or the block page would make them. The pages
// read these lists only at mount and on news of a change, so only the news can show them.
//
//   QUORVEL_TEST_BRIDGE=<build>/src/quorvel_test_bridge QUORVEL_UI_ROOT=<build>/src/ui-dist \
//     node --test ui_data_changes.test.mjs
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { insertFocusProfile, installClock, localYmd, openApp, shoot, startApp } from './harness.mjs';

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

    await insertFocusProfile(bridge);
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
    // A soft limit (a break prompt) is a rule of the day like a hard one.
    const card = today.getByRole('region', { name: 'Limits today' });
    await card.getByText('1 app and 0 sites have a rule').waitFor({ timeout: HEARD_WITHIN_MS });
    await card.getByRole('button', { name: 'Extend Slack by 5 minutes' }).waitFor();
    assert.deepEqual(errors, []);
  });

  test('time credited while another page was shown reaches the top list with the total', { timeout: CASE_TIMEOUT }, async (t) => {
    const bridge = await startApp({ t });
    const day = localYmd(new Date());
    bridge.sql(`INSERT INTO foreground_usage (bundle_id, display_name, date, seconds) VALUES
      ('/usr/lib/slack/slack', 'Slack', '${day}', 1800);`);
    const { page, errors } = await openApp(t, bridge, {
      beforeLoad: installClock,
      ready: (p) => p.getByTestId('page-dashboard'),
    });
    const today = page.getByTestId('page-dashboard');
    const list = today.getByRole('region', { name: 'Top apps and sites' });
    await list.getByText('Slack', { exact: true }).waitFor();
    const tick = async (total) => {
      await bridge.emit('quorvel://usage-tick', {
        date: day, total_today_seconds: total, current_app_exe: '/usr/bin/foot', current_app_name: 'foot',
        current_app_seconds_today: total - 1800, generated_at: Math.floor(Date.now() / 1000),
      });
    };

    // The monitor credits foot while Today is shown, and Today reads on its period.
    await tick(1830);
    await today.getByTestId('hero-total').getByText('30 m').waitFor();
    await page.clock.runFor(10_000);

    // More of it while the Apps page is shown; back within half a minute of the last tick
    // Today showed, the one kept aside is taken up only after its first read.
    await navigate(page, 'Apps');
    await page.getByTestId('page-apps').waitFor();
    await page.clock.runFor(5000);
    bridge.sql(`INSERT INTO foreground_usage (bundle_id, display_name, date, seconds) VALUES
      ('/usr/bin/foot', 'foot', '${day}', 690);`);
    await tick(2490);
    await page.clock.runFor(5000);
    await navigate(page, 'Today');
    await today.getByTestId('hero-total').getByText('41 m').waitFor();
    await page.clock.runFor(10_000);

    await list.getByText('foot', { exact: true }).waitFor({ timeout: HEARD_WITHIN_MS });
    await shoot(page, 'today_top_list_after_return');
    assert.deepEqual(errors, []);
  });
});
