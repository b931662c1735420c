// The Today page, the focus overlay and the daily-limit prompts in a real
// Chromium against the real backend on a seeded database: the day's usage
// written into the database file, a Chromium history in the backend's HOME,
// and the monitor's events sent through the test bridge.
//
//   QUORVEL_TEST_BRIDGE=<build>/src/quorvel_test_bridge QUORVEL_UI_ROOT=<build>/src/ui-dist \
//     node --test ui_today.test.mjs
// Screenshots go to $QUORVEL_SHOTS when set.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { localYmd, openApp, shoot, startApp, toast, until, writeChromiumHistory } from './harness.mjs';

const CASE_TIMEOUT = 60_000;

const TODAY = localYmd(new Date());
const NOW_ISO = new Date().toISOString();

let bridge;

before(async () => {
  bridge = await startApp({
    settings: { user_name: 'Ada' },
    prepare: (dir) => writeChromiumHistory(dir, { 'youtube.com': 25, 'reddit.com': 22, 'twitch.tv': 12 }),
  });
  // The day so far: two programs and a browser in front, two sites shown.
  bridge.sql(`
    INSERT INTO foreground_usage (bundle_id, display_name, date, seconds) VALUES
      ('/usr/share/code/code', 'Visual Studio Code', '${TODAY}', 5400),
      ('/usr/lib/slack/slack', 'Slack', '${TODAY}', 1800),
      ('/usr/bin/chromium', 'Chromium', '${TODAY}', 3000);
    INSERT INTO site_time (date, domain, seconds, last_seen_at) VALUES
      ('${TODAY}', 'youtube.com', 1200, '${NOW_ISO}'),
      ('${TODAY}', 'example.org', 600, '${NOW_ISO}');`);
});

after(async () => {
  await bridge?.stop();
});

const openToday = (t) => openApp(t, bridge, { ready: (page) => page.getByTestId('page-dashboard') });

const shot = (page, name) => shoot(page, `today_${name}`);

const appByName = async (name) => (await bridge.invoke('list_apps')).find((a) => a.display_name === name);

describe('Today', () => {
  test('the hero figure and the list come from the day\'s usage', { timeout: CASE_TIMEOUT }, async (t) => {
    const { page, errors } = await openToday(t);
    const today = page.getByTestId('page-dashboard');
    await today.getByText('Good ', { exact: false }).first().waitFor();
    assert.match(await today.innerText(), /Good (morning|afternoon|evening), Ada\./);
    // Everything in front today, the browser included: 5400 + 1800 + 3000 s.
    await today.getByText('2 h 50 m', { exact: true }).first().waitFor();
    await today.getByText('71% of a 4 h day').waitFor();
    // The browser's time shows through its sites, not as an app.
    const list = today.locator('section, div').filter({ hasText: 'Top apps and sites' }).last();
    await list.getByText('Visual Studio Code').waitFor();
    const text = await list.innerText();
    for (const [name, time] of [['Visual Studio Code', '1 h 30 m'], ['Slack', '30 m'], ['YouTube', '20 m'], ['example.org', '10 m']]) {
      assert.ok(text.includes(name), `${name} listed`);
      assert.ok(text.includes(time), `${time} shown`);
    }
    assert.ok(!text.includes('Chromium'), 'the browser is not listed');
    assert.ok(text.indexOf('Visual Studio Code') < text.indexOf('Slack') && text.indexOf('Slack') < text.indexOf('YouTube'));
    await shot(page, 'page');
    assert.deepEqual(errors, []);
  });

  test('a limit set, extended from "Limits today" and removed', { timeout: CASE_TIMEOUT }, async (t) => {
    const { page, errors } = await openToday(t);
    await page.getByRole('button', { name: 'Set a limit on Slack' }).click();
    const dialog = page.getByRole('dialog', { name: 'Set a limit on Slack' });
    await dialog.getByRole('button', { name: '15m' }).click();
    await dialog.getByText('Close it right away').click();
    await shot(page, 'limit_dialog');
    await dialog.getByRole('button', { name: 'Set limit' }).click();
    await toast(page, 'Set 15 min limit on Slack').waitFor();
    const slack = await appByName('Slack');
    assert.equal(slack.bundle_id, '/usr/lib/slack/slack');
    assert.equal(slack.daily_limit_minutes, 15);
    assert.equal(slack.block_mode, 'hard');
    // 30 minutes used of 15: over, and listed under the day's limits.
    await page.getByRole('button', { name: 'Slack is over its limit — change the limit' }).waitFor();
    const limits = page.locator('section, div').filter({ hasText: 'Limits today' }).last();
    await limits.getByText('Over', { exact: true }).waitFor();

    await limits.getByRole('button', { name: 'Extend Slack by 5 minutes' }).click();
    await toast(page, 'Extended +5 min for Slack').waitFor();
    await page.getByText("Slack's effective limit is now 20m. Resets at midnight.").waitFor();
    assert.equal((await appByName('Slack')).daily_limit_extra_minutes, 5);
    await shot(page, 'limits_card');

    await page.getByRole('button', { name: 'Slack is over its limit — change the limit' }).click();
    const edit = page.getByRole('dialog', { name: 'Edit limit · Slack' });
    await edit.getByRole('button', { name: 'Remove limit' }).click();
    await toast(page, 'Removed the limit on Slack').waitFor();
    const removed = await appByName('Slack');
    assert.equal(removed.daily_limit_minutes, null);
    assert.equal(removed.block_mode, 'none');
    await page.getByRole('button', { name: 'Set a limit on Slack' }).waitFor();
    assert.deepEqual(errors, []);
  });

  test('the suggestion card\'s three answers', { timeout: CASE_TIMEOUT }, async (t) => {
    const { page, errors } = await openToday(t);
    await page.getByText('youtube.com — 25 visits today').waitFor();
    await page.getByText('20 m on it today').waitFor();
    await shot(page, 'suggestion');
    await page.getByRole('button', { name: 'Not now' }).click();
    await page.getByText('We won\'t suggest youtube.com again for 24 hours.').waitFor();
    await page.getByText('youtube.com — 25 visits today').waitFor({ state: 'detached' });

    await page.reload();
    await page.getByText('reddit.com — 22 visits today').waitFor();
    await page.getByRole('button', { name: 'Don\'t ask again' }).click();
    await page.getByText('We won\'t suggest reddit.com again.').waitFor();

    await page.reload();
    await page.getByText('twitch.tv — 12 visits today').waitFor();
    await page.getByText('You keep opening this. Want to set a work-hours block?').waitFor();
    await page.getByRole('button', { name: 'Block it' }).click();
    await toast(page, 'Blocked twitch.tv').waitFor();
    await until(() => /twitch\.tv/.test(bridge.hostsText()), true, 'the hosts file to block the site');
    assert.deepEqual((await bridge.invoke('list_blocked_websites')).map((w) => w.domain), ['twitch.tv']);
    assert.deepEqual(errors, []);
  });
});

describe('daily-limit prompts', () => {
  test('the soft prompt and its +5 min', { timeout: CASE_TIMEOUT }, async (t) => {
    const app = await bridge.invoke('add_manual_app', { bundleId: '/usr/bin/gimp', displayName: 'GIMP' });
    await bridge.invoke('update_app_block_schedule', { id: app.id, minutes: 30, daysOfWeek: 127, warningMinutes: 5 });
    await bridge.invoke('update_app_block_mode', { id: app.id, mode: 'soft' });
    const { page, errors } = await openToday(t);
    const hit = { app_id: app.id, bundle_id: '/usr/bin/gimp', seconds_used: 1830, limit_minutes: 30, display_name: 'GIMP' };
    await bridge.emit('quorvel://soft-block-fired', hit);
    const dialog = page.getByRole('dialog', { name: 'Daily limit reached' });
    await dialog.getByText('Time for a break').waitFor();
    await dialog.getByText('You\'ve used 30 m of your 30-min limit on GIMP today.', { exact: false }).waitFor();
    // The same program again keeps the dialog as it is.
    await bridge.emit('quorvel://soft-block-fired', { ...hit, seconds_used: 1900 });
    await shot(page, 'soft_prompt');
    await dialog.getByRole('button', { name: 'Extend +5 min (today only)' }).click();
    await toast(page, 'Extended +5 min for today').waitFor();
    await page.getByText('GIMP\'s effective limit is now 35m. Resets at midnight.').waitFor();
    await dialog.waitFor({ state: 'detached' });
    assert.equal((await bridge.invoke('list_apps')).find((a) => a.id === app.id).daily_limit_extra_minutes, 5);
    assert.deepEqual(errors, []);
  });

  // The banner of an earlier close may still be up when the app is back over its limit:
  // the prompt is modal, so its +5 min is the one extension in reach, and the one applied
  // and reported.
  for (const [event, role, name, program] of [
    ['quorvel://hard-block-warning', 'alertdialog', 'Hard block warning', 'darktable'],
    ['quorvel://soft-block-fired', 'dialog', 'Daily limit reached', 'shotwell'],
  ]) {
    test(`over a banner, "${name}" extends by its own 5 minutes`, { timeout: CASE_TIMEOUT }, async (t) => {
      const app = await bridge.invoke('add_manual_app', { bundleId: `/usr/bin/${program}`, displayName: program });
      await bridge.invoke('update_app_block_schedule', { id: app.id, minutes: 30, daysOfWeek: 127, warningMinutes: 5 });
      const { page, errors } = await openToday(t);
      const hit = { app_id: app.id, bundle_id: `/usr/bin/${program}`, seconds_used: 1810, limit_minutes: 30, display_name: program };
      await bridge.emit('quorvel://hard-block-fired', hit);
      const bannerExtend = page.getByTestId('hard-block-banner').getByRole('button', { name: 'Extend +15 min' });
      await bannerExtend.waitFor();
      await bridge.emit(event, hit);
      const prompt = page.getByRole(role, { name });
      await prompt.getByRole('button', { name: 'Extend +5 min (today only)' }).waitFor();
      // Nothing of the banner is on top: its button lies under the prompt's backdrop.
      const covered = await bannerExtend.evaluate((el) => {
        const r = el.getBoundingClientRect();
        return !el.contains(document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2));
      });
      assert.equal(covered, true, 'the banner\'s extension is out of reach under the prompt');
      await shot(page, `banner_under_${role}`);
      await prompt.getByRole('button', { name: 'Extend +5 min (today only)' }).click();
      await toast(page, 'Extended +5 min for today').waitFor();
      await page.getByText(`${program}'s effective limit is now 35m. Resets at midnight.`).waitFor();
      await prompt.waitFor({ state: 'detached' });
      assert.equal((await bridge.invoke('list_apps')).find((a) => a.id === app.id).daily_limit_extra_minutes, 5);
      assert.equal(await toast(page, 'Extended +15 min for today').count(), 0);
      assert.deepEqual(errors, []);
    });
  }

  test('the hard warning counts down, and its cancel closes it', { timeout: CASE_TIMEOUT }, async (t) => {
    const app = await bridge.invoke('add_manual_app', { bundleId: '/usr/bin/inkscape', displayName: 'Inkscape' });
    const { page, errors } = await openToday(t);
    const hit = { app_id: app.id, bundle_id: '/usr/bin/inkscape', seconds_used: 3700, limit_minutes: 60, display_name: 'Inkscape' };
    await bridge.emit('quorvel://hard-block-warning', hit);
    const warning = page.getByRole('alertdialog', { name: 'Hard block warning' });
    await warning.getByText('Closing Inkscape').waitFor();
    const letItClose = warning.getByRole('button', { name: /^Let it close \(\d+s\)$/ });
    const seconds = async () => Number((await letItClose.innerText()).match(/\((\d+)s\)/)[1]);
    const first = await seconds();
    assert.ok(first >= 8 && first <= 10, `starts near 10 s, not ${first}`);
    await until(async () => (await seconds()) < first, true, 'the countdown to move', 3000);
    await shot(page, 'hard_warning');
    // No close is pending in the backend: the warning closes without a toast.
    await warning.getByRole('button', { name: 'Cancel — keep the app open' }).click();
    await warning.waitFor({ state: 'detached' });
    assert.equal(await toast(page, 'Cancelled kill').count(), 0);

    // Left alone, it closes by itself after its ten seconds.
    await bridge.emit('quorvel://hard-block-warning', hit);
    await warning.waitFor();
    await warning.waitFor({ state: 'detached', timeout: 14_000 });
    assert.deepEqual(errors, []);
  });
});

describe('focus overlay', () => {
  test('a full session, "That was quick." and its row', { timeout: CASE_TIMEOUT }, async (t) => {
    const rowsBefore = (await bridge.invoke('list_focus_sessions')).length;
    const { page, errors } = await openToday(t);
    await page.getByRole('button', { name: 'Start 25-minute focus' }).click();
    await page.getByText('25 min remaining').waitFor();
    await page.getByText('The successful warrior is the average person, with laser-like focus.').waitFor();
    await shot(page, 'overlay');
    await page.getByRole('button', { name: 'End session' }).click();
    await page.getByText('That was quick.').waitFor();
    await page.getByText('Less than two minutes — give it another go when you\'re ready.').waitFor();
    await shot(page, 'that_was_quick');
    await page.getByRole('button', { name: 'End it' }).click();
    await page.getByRole('button', { name: 'Start 25-minute focus' }).waitFor();
    const rows = await until(async () => {
      const all = await bridge.invoke('list_focus_sessions');
      return all.length === rowsBefore + 1 && all.every((s) => s.ended_at) ? 'done' : 'waiting';
    }, 'done', 'the session row to be completed', 10_000).then(() => bridge.invoke('list_focus_sessions'));
    assert.equal(rows.filter((s) => !s.completed).length >= 1, true);
    assert.deepEqual(errors, []);
  });

  test('under do-not-disturb a session drops success toasts and still shows errors', { timeout: CASE_TIMEOUT }, async (t) => {
    await bridge.invoke('set_dnd_enabled', { enabled: true });
    t.after(() => bridge.invoke('set_dnd_enabled', { enabled: false }));
    const app = await bridge.invoke('add_manual_app', { bundleId: '/usr/bin/krita', displayName: 'Krita' });
    await bridge.invoke('update_app_block_schedule', { id: app.id, minutes: 20, daysOfWeek: 127, warningMinutes: 5 });
    const { page, errors } = await openToday(t);
    await page.getByRole('button', { name: 'Start 25-minute focus' }).click();
    await page.getByLabel('Notifications muted').first().waitFor();
    // The banner after a close stays reachable above the session.
    const banner = page.locator('[role="status"]').filter({ hasText: 'Closed Krita' });
    await bridge.emit('quorvel://hard-block-fired', { app_id: app.id, bundle_id: '/usr/bin/krita', seconds_used: 1250, limit_minutes: 20, display_name: 'Krita' });
    await banner.getByRole('button', { name: 'Extend +15 min' }).click();
    await banner.waitFor({ state: 'detached' });
    assert.equal((await bridge.invoke('list_apps')).find((a) => a.id === app.id).daily_limit_extra_minutes, 15);
    assert.equal(await toast(page, 'Extended +15 min for today').count(), 0, 'the success toast is dropped');

    // An app that is gone: the extension fails and its error toast shows.
    await bridge.emit('quorvel://hard-block-fired', { app_id: 999_999, bundle_id: '/usr/bin/gone', seconds_used: 1250, limit_minutes: 20, display_name: 'Gone' });
    await page.locator('[role="status"]').filter({ hasText: 'Closed Gone' }).getByRole('button', { name: 'Extend +15 min' }).click();
    await toast(page, 'Could not extend the limit').waitFor();
    await shot(page, 'dnd_error_toast');
    await page.keyboard.press('Escape');
    assert.deepEqual(errors.filter((e) => !e.includes('999999')), []);
  });
});

describe('a blocked site unblocked for a while', () => {
  test('Today says so with the time left, in the list and in "Limits today", as soon as it starts', { timeout: CASE_TIMEOUT }, async (t) => {
    await bridge.invoke('add_blocked_website', { domain: 'example.org' });
    t.after(async () => {
      const row = (await bridge.invoke('list_blocked_websites')).find((w) => w.domain === 'example.org');
      if (row) await bridge.invoke('delete_blocked_website', { id: row.id });
    });
    const { page, errors } = await openToday(t);
    const today = page.getByTestId('page-dashboard');
    const card = today.getByRole('region', { name: 'Limits today' });
    const cardRow = card.locator('li').filter({ has: page.getByRole('button', { name: 'Manage the block on example.org' }) });
    await cardRow.getByText('blocked all day', { exact: false }).waitFor();

    // Lifted from elsewhere (the Websites page or the block page): heard, not polled.
    await bridge.invoke('unblock_blocked_site_temporarily', { site: 'example.org', durationMinutes: 15 });
    const list = today.getByRole('region', { name: 'Top apps and sites' });
    const listRow = list.locator('li').filter({ hasText: 'example.org' });
    await listRow.getByText('Unblocked · 15 min left', { exact: true }).waitFor({ timeout: 5000 });
    await cardRow.getByText('Unblocked · 15 min left', { exact: true }).waitFor();
    assert.equal(await cardRow.getByText('blocked all day', { exact: false }).count(), 0);
    await shot(page, 'unblocked_time_left');
    assert.deepEqual(errors, []);
  });
});
