// How many reads one change of stored data costs each page, in a real Chromium against the
// real backend: the backend's numbered news is the only thing that reads a changed list
// again, once per read, whether the change came from elsewhere or from the page's own
// dialog; a page hidden meanwhile catches up by the news' numbers when shown again; and a
// number skipped has the shown page read everything it shows, once. The page's clock stands
// still, so no period of its own reads in between.
//
//   QUORVEL_TEST_BRIDGE=<build>/src/quorvel_test_bridge QUORVEL_UI_ROOT=<build>/src/ui-dist \
//     node --test ui_read_counts.test.mjs
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { insertFocusProfile, installClock, localYmd, openApp, startApp } from './harness.mjs';

const CASE_TIMEOUT = 90_000;
const SLACK = '/usr/lib/slack/slack';

const navigate = (page, name) => page.locator('aside.sidebar').getByRole('button', { name, exact: true }).click();

// The page's clock stopped where it stands: only news (and the test's own steps) read.
async function stopClock(page) {
  await page.clock.pauseAt(await page.evaluate(() => Date.now() + 100));
}

// A dialog comes in on animation frames, which run on the page's clock.
async function openDialog(page, name) {
  const dialog = page.getByRole('dialog', { name });
  for (let i = 0; i < 50 && !(await dialog.isVisible()); i += 1) {
    await page.clock.runFor(100);
    await page.waitForTimeout(50);
  }
  await page.clock.runFor(500);
  return dialog;
}

// The news comes 150 ms after a write; a second read of it would come soon after.
async function settle(page) {
  for (let i = 0; i < 4; i += 1) {
    await page.clock.runFor(100);
    await page.waitForTimeout(250);
  }
}

function tally(sent, from) {
  const counts = {};
  for (const { cmd } of sent.slice(from)) counts[cmd] = (counts[cmd] ?? 0) + 1;
  return counts;
}

// Each of `reads` sent exactly once since `from`, and no other command sent twice.
function readOnce(sent, from, reads, what) {
  const counts = tally(sent, from);
  for (const read of reads) {
    assert.equal(counts[read] ?? 0, 1, `${what}: ${read} sent ${counts[read] ?? 0} times, not once (${JSON.stringify(counts)})`);
  }
  assert.deepEqual(
    Object.entries(counts).filter(([, n]) => n > 1),
    [],
    `${what}: sent more than once (${JSON.stringify(counts)})`,
  );
  return counts;
}

// Slack tracked and used today, so every page has something of it to show.
async function backend(t) {
  const bridge = await startApp({ t });
  slackId = (await bridge.invoke('add_manual_app', { bundleId: SLACK, displayName: 'Slack' })).id;
  bridge.sql(`INSERT INTO foreground_usage (bundle_id, display_name, date, seconds) VALUES
    ('${SLACK}', 'Slack', '${localYmd(new Date())}', 1800);`);
  return bridge;
}

async function open(t, bridge) {
  const opened = await openApp(t, bridge, { beforeLoad: installClock, ready: (p) => p.getByTestId('page-dashboard') });
  await opened.page.getByTestId('page-dashboard').getByRole('button', { name: 'Set a limit on Slack' }).waitFor();
  await stopClock(opened.page);
  await settle(opened.page);
  return opened;
}

let slackId = 0;
const limitOnSlack = (minutes) => ({
  id: slackId,
  bundleId: null,
  displayName: null,
  category: null,
  minutes,
  daysOfWeek: null,
  warningMinutes: null,
  blockMode: 'soft',
});

// Each page, its way there and what it shows once there, and a change made elsewhere with
// the reads it must cost.
const PAGES = [
  {
    name: 'Today',
    testid: 'page-dashboard',
    ready: (root) => root.getByRole('button', { name: 'Set a limit on Slack' }),
    change: (bridge) => bridge.invoke('save_app_limit', limitOnSlack(600)),
    shown: (root) => root.getByRole('button', { name: /^Edit the limit on Slack/ }),
    reads: ['list_apps'],
  },
  {
    name: 'Apps',
    testid: 'page-apps',
    ready: (root) => root.getByText('Slack', { exact: true }).first(),
    change: (bridge) => bridge.invoke('save_app_limit', limitOnSlack(600)),
    shown: (root) => root.getByText('10 h daily').first(),
    reads: ['list_apps', 'get_top_apps_today'],
  },
  {
    name: 'Websites',
    testid: 'page-websites',
    ready: (root) => root.getByRole('button', { name: 'Block a site' }),
    change: (bridge) => bridge.invoke('add_blocked_website', { domain: 'news.example.com' }),
    shown: (root) => root.locator('li[data-domain="news.example.com"]'),
    reads: ['list_blocked_websites', 'get_recent_sites_by_time'],
  },
  {
    name: 'Schedule',
    testid: 'page-schedule',
    ready: (root) => root.getByText('No schedules yet').first(),
    change: (bridge) =>
      bridge.invoke('insert_schedule', {
        name: 'Night owl',
        enabled: true,
        daysOfWeek: 127,
        startMinutes: 1380,
        endMinutes: 420,
        appIdsJson: '[1]',
        startDate: null,
        endDate: null,
      }),
    shown: (root) => root.getByText('Night owl', { exact: true }).first(),
    reads: ['list_schedules', 'list_live_schedules'],
  },
  {
    name: 'Settings',
    testid: 'page-settings',
    ready: async (root) => {
      await root.getByRole('button', { name: /^Focus profiles/ }).click();
      return root.getByText('No profiles yet.', { exact: false });
    },
    change: (bridge) =>
      insertFocusProfile(bridge),
    shown: (root) => root.getByRole('list', { name: 'Focus profiles' }).getByText('Deep writing', { exact: true }),
    // The sidebar's list of profiles to start from joins the editor's read.
    reads: ['list_focus_profiles'],
  },
];

async function show(page, { name, testid, ready }) {
  if (name !== 'Today') await navigate(page, name);
  const root = page.getByTestId(testid);
  await (await ready(root)).waitFor();
  await settle(page);
  return root;
}

describe('one change, one read', () => {
  for (const entry of PAGES) {
    test(`a change made elsewhere costs ${entry.name} one read of each list it changed`, { timeout: CASE_TIMEOUT }, async (t) => {
      const bridge = await backend(t);
      const { page, sent, errors } = await open(t, bridge);
      const root = await show(page, entry);

      const from = sent.length;
      await entry.change(bridge);
      await settle(page);
      await entry.shown(root).waitFor();
      readOnce(sent, from, entry.reads, entry.name);
      assert.deepEqual(errors, []);
    });
  }

  test("the pages' own dialog saves read each list they changed once: the news' read", { timeout: CASE_TIMEOUT }, async (t) => {
    const bridge = await backend(t);
    const { page, sent, errors } = await open(t, bridge);

    // Today's limit dialog.
    const today = page.getByTestId('page-dashboard');
    let from = sent.length;
    await today.getByRole('button', { name: 'Set a limit on Slack' }).click();
    let dialog = await openDialog(page, 'Edit limit · Slack');
    await dialog.getByRole('button', { name: /^(Set|Save) limit$/ }).click();
    await dialog.waitFor({ state: 'detached' });
    await settle(page);
    await today.getByRole('button', { name: /^Edit the limit on Slack/ }).waitFor();
    readOnce(sent, from, ['save_app_limit', 'list_apps'], 'Today, its limit dialog');

    // The Apps page's limit dialog.
    const apps = await show(page, PAGES[1]);
    from = sent.length;
    await apps.getByTitle('Edit the limit on Slack').click();
    dialog = await openDialog(page, 'Edit limit · Slack');
    await dialog.getByRole('button', { name: '15m', exact: true }).click();
    await dialog.getByRole('button', { name: 'Save limit' }).click();
    await dialog.waitFor({ state: 'detached' });
    await settle(page);
    // 30 minutes used today of 15.
    await apps.getByText('Over 15 m').first().waitFor();
    readOnce(sent, from, ['save_app_limit', 'list_apps'], 'Apps, its limit dialog');

    // The Websites page's add dialog: the hosts file is written from the stored list
    // without a read of the page's own.
    const sites = await show(page, PAGES[2]);
    from = sent.length;
    await sites.getByRole('button', { name: 'Block a site' }).click();
    dialog = await openDialog(page, 'Block a site');
    await dialog.getByRole('textbox').fill('news.example.com');
    await dialog.getByRole('button', { name: 'Block site' }).click();
    await dialog.waitFor({ state: 'detached' });
    await settle(page);
    await sites.locator('li[data-domain="news.example.com"]').waitFor();
    readOnce(sent, from, ['add_blocked_website', 'apply_stored_blocklist', 'list_blocked_websites'], 'Websites, its add dialog');
    assert.match(bridge.hostsText(), /news\.example\.com/);

    // The Schedule page's new schedule.
    const schedule = await show(page, PAGES[3]);
    from = sent.length;
    await schedule.getByRole('button', { name: 'Add a new schedule' }).click();
    dialog = await openDialog(page, 'New schedule');
    await dialog.getByPlaceholder('e.g. Deep work').fill('Deep work');
    await dialog.getByRole('button', { name: 'Add apps' }).click();
    await dialog.getByRole('list', { name: 'Apps' }).getByRole('button', { name: 'Slack' }).click();
    await dialog.getByRole('button', { name: 'Done' }).click();
    await dialog.getByRole('button', { name: 'Create schedule' }).click();
    await dialog.waitFor({ state: 'detached' });
    await settle(page);
    await schedule.getByText('Deep work', { exact: true }).first().waitFor();
    readOnce(sent, from, ['insert_schedule', 'list_schedules'], 'Schedule, its new schedule');

    // The Settings page's focus profile editor.
    const settings = await show(page, PAGES[4]);
    from = sent.length;
    await settings.getByRole('button', { name: 'New profile' }).click();
    dialog = await openDialog(page, 'New focus profile');
    await dialog.getByLabel('Name', { exact: true }).fill('Reading');
    await dialog.getByRole('button', { name: /^(Create|Save)/ }).click();
    await dialog.waitFor({ state: 'detached' });
    await settle(page);
    await settings.getByRole('list', { name: 'Focus profiles' }).getByText('Reading', { exact: true }).waitFor();
    readOnce(sent, from, ['insert_focus_profile', 'list_focus_profiles'], 'Settings, its profile dialog');
    assert.deepEqual(errors, []);
  });
});

describe('news missed', () => {
  test('a page hidden during a change reads it once when shown again, and only it', { timeout: CASE_TIMEOUT }, async (t) => {
    const bridge = await backend(t);
    const { page, sent, errors } = await open(t, bridge);
    const apps = await show(page, PAGES[1]);
    await navigate(page, 'Today');
    const today = page.getByTestId('page-dashboard');
    await settle(page);

    let from = sent.length;
    await bridge.invoke('save_app_limit', limitOnSlack(600));
    await settle(page);
    await today.getByRole('button', { name: /^Edit the limit on Slack/ }).waitFor();
    // Today, shown, reads the list; Apps, hidden, reads nothing yet.
    readOnce(sent, from, ['list_apps'], 'Today while Apps is hidden');
    assert.equal(tally(sent, from).get_top_apps_today ?? 0, 0, 'the hidden Apps page read');

    from = sent.length;
    await navigate(page, 'Apps');
    await settle(page);
    await apps.getByText('10 h daily').first().waitFor();
    readOnce(sent, from, ['list_apps'], 'Apps shown again');
    assert.deepEqual(errors, []);
  });

  test('a number skipped has the shown page read everything it shows, once', { timeout: CASE_TIMEOUT }, async (t) => {
    const bridge = await backend(t);
    const { page, sent, errors } = await open(t, bridge);
    // News the page takes in order first, so it knows where the numbers stand.
    await bridge.invoke('set_setting', { key: 'user_name', value: 'Ada' });
    await settle(page);

    const from = sent.length;
    await bridge.emit('quorvel://data-changed', { seq: 999_999, kinds: [] });
    await settle(page);
    readOnce(
      sent,
      from,
      [
        'total_foreground_seconds_for_date',
        'list_apps',
        'get_today_sites_by_time',
        'get_daily_foreground_seconds',
        'list_blocked_websites',
        'get_focus_streak',
      ],
      'Today after a gap',
    );

    // The next piece of news in order is ordinary again: a schedule reads nothing on Today.
    const after = sent.length;
    await bridge.emit('quorvel://data-changed', { seq: 1_000_000, kinds: ['schedules'] });
    await settle(page);
    assert.deepEqual(
      Object.keys(tally(sent, after)).filter((cmd) => cmd !== 'list_schedules' && cmd !== 'list_live_schedules'),
      [],
    );
    assert.deepEqual(errors, []);
  });
});
