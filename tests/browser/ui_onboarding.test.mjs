// The first-run flow in a real Chromium against the real backend: a fresh
// database with a fortnight of recorded usage and a Chromium history in the
// backend's HOME, walked from the splash to the Today page; and a flow taken
// up again at a stored step.
//
//   QUORVEL_TEST_BRIDGE=<build>/src/quorvel_test_bridge QUORVEL_UI_ROOT=<build>/src/ui-dist \
//     node --test ui_onboarding.test.mjs
// Screenshots of every step go to $QUORVEL_SHOTS when set.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';

import { Bridge, UI_ROOT, daysAgo, openApp, shoot, showChromiumSteps, until, writeChromiumHistory } from './harness.mjs';

const CASE_TIMEOUT = 90_000;
const BACKFILL_LINE = '[onboarding] backfill complete:';

// Chromium visits an hour apart, so the history reaches back over days.
const writeHourlyHistory = (dir, visits) => writeChromiumHistory(dir, visits, 3_600_000_000);

// Two weeks: this week twice last week's app time and half its site time.
// A system program is recorded too; the import must leave it out.
const CODE = { bundle: '/usr/share/code/code', name: 'Visual Studio Code', thisWeek: 3600, lastWeek: 1800 };
const SLACK = { bundle: '/usr/lib/slack/slack', name: 'Slack', thisWeek: 1200, lastWeek: 900 };
const EXPLORER = { bundle: '/usr/lib/explorer/explorer', name: 'explorer', thisWeek: 600, lastWeek: 0 };

function seedFortnight(bridge) {
  const apps = [];
  const sites = [];
  for (let i = 0; i < 14; i++) {
    const date = daysAgo(i);
    const thisWeek = i < 7;
    for (const app of [CODE, SLACK, EXPLORER]) {
      const seconds = thisWeek ? app.thisWeek : app.lastWeek;
      if (seconds > 0) apps.push(`('${app.bundle}', '${app.name}', '${date}', ${seconds})`);
    }
    const seen = `${date}T12:00:00Z`;
    if (thisWeek) {
      sites.push(`('${date}', 'youtube.com', 900, '${seen}')`, `('${date}', 'github.com', 600, '${seen}')`);
    } else {
      sites.push(`('${date}', 'youtube.com', 3000, '${seen}')`);
    }
  }
  bridge.sql(`INSERT INTO foreground_usage (bundle_id, display_name, date, seconds) VALUES ${apps.join(',')};
    INSERT INTO site_time (date, domain, seconds, last_seen_at) VALUES ${sites.join(',')};`);
}

// `lines` collects every console line; `errors` the uncaught errors and console errors.
// The page is left loading: the splash is still to be seen.
const open = (t, bridge, viewport = { width: 1280, height: 860 }) =>
  openApp(t, bridge, {
    viewport,
    // Whether the splash stood over the page before the app's scripts ran, and
    // every scan progress shown, however briefly.
    initScript: () => {
      window.__scanSteps = [];
      document.addEventListener('DOMContentLoaded', () => {
        window.__splashAtStart = document.getElementById('boot-splash') !== null;
        new MutationObserver(() => {
          for (const step of document.body.innerText.match(/Step [0-7] of 7/g) ?? []) {
            if (window.__scanSteps.at(-1) !== step) window.__scanSteps.push(step);
          }
        }).observe(document.body, { subtree: true, childList: true, characterData: true });
      });
    },
    load: 'started',
  });

const shot = (page, name) => shoot(page, `onboarding_${name}`);

// One value read straight from the backend's database file.
const query = (bridge, sql) =>
  execFileSync('sqlite3', ['-cmd', '.timeout 5000', bridge.db, sql]).toString().trim();
const setting = async (bridge, key) => bridge.invoke('get_setting', { key });
const footer = (page) => page.getByText(/^(Step \d of 4|Welcome)$/);
const backfillLines = (lines) => lines.filter((l) => l.startsWith(BACKFILL_LINE)).length;
// What Today and the start's cache read; none of it is wanted under the welcome.
const TODAY_READS = ['get_top_apps_today', 'total_foreground_seconds_for_date', 'get_website_suggestion', 'list_schedules', 'get_focus_streak'];
const todayReads = (sent) => sent.filter((c) => TODAY_READS.includes(c.cmd)).map((c) => c.cmd);

describe('first run', () => {
  test('from the splash through the four steps to the Today page, importing once', { timeout: CASE_TIMEOUT }, async (t) => {
    const bridge = await Bridge.start({
      root: UI_ROOT,
      blockPage: true,
      prepare: (dir) => writeHourlyHistory(dir, { 'youtube.com': 30, 'github.com': 12, 'news.ycombinator.com': 6 }),
    });
    t.after(() => bridge.stop());
    // Slack is tracked already: the import raises its days and adds no second Slack.
    const slack = await bridge.invoke('add_manual_app', { bundleId: SLACK.bundle, displayName: SLACK.name });
    seedFortnight(bridge);
    assert.equal(await setting(bridge, 'onboarding_completed'), null);

    const { page, errors, lines, sent } = await open(t, bridge);
    assert.equal(await page.evaluate(() => window.__splashAtStart), true, 'the splash shows first');
    const welcome = page.getByRole('heading', { name: 'Hi, I\'m Quorvel.' });
    await welcome.waitFor();
    await until(() => page.locator('#boot-splash').count(), 0, 'the splash to go');
    await page.getByText('A calm, local-first way to see and shape your screen time. No accounts, no telemetry, no judgment.').waitFor();
    for (const pill of ['Local-first', 'Reads your browser history', 'No accounts']) await page.getByText(pill, { exact: true }).waitFor();
    assert.equal(await footer(page).innerText(), 'Step 1 of 4');
    await shot(page, '1_welcome');

    // A double click: the second falls within the guard after the first move.
    const getStarted = page.getByRole('button', { name: 'Get started' });
    const box = await getStarted.boundingBox();
    await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2, { clickCount: 2 });
    await page.getByText('Finding your data').waitFor();
    await until(() => footer(page).innerText(), 'Step 2 of 4', 'the import step');
    await until(() => setting(bridge, 'onboarding_step'), 'import', 'the import step to be stored');
    const proceed = page.getByRole('button', { name: /^(Reading…|Almost…|Continue)$/ });
    assert.equal(await proceed.isDisabled(), true, 'no moving on while the scan runs');
    await shot(page, '2_import_reading');

    // The last week: 7 × 5400 s of apps (+100 % on 7 × 2700 s) and
    // 7 × 1500 s of sites (−50 % on 7 × 3000 s).
    const continueImport = page.getByRole('button', { name: 'Continue', exact: true });
    await until(() => continueImport.isEnabled(), true, 'the import to finish', 20_000);
    assert.equal(await footer(page).innerText(), 'Step 2 of 4', 'the double click moved one step only');
    // The reads are announced one after another.
    const steps = (await page.evaluate(() => window.__scanSteps)).map((step) => Number(step.split(' ')[1]));
    t.diagnostic(`scan steps shown: ${steps.join(', ')}`);
    assert.ok(steps.length >= 1 && steps.every((n, i) => i === 0 || n > steps[i - 1]), `scan steps shown: ${steps}`);
    // The smallest box holding a label and a figure.
    const headline = (label, other) =>
      page.locator('div').filter({ hasText: label }).filter({ hasText: /\d+(h|m|s)\b/ }).filter({ hasNotText: other }).last();
    const websites = headline('Time spent on websites', 'Time spent on apps');
    const apps = headline('Time spent on apps', 'Time spent on websites');
    await websites.getByText('2h 55m').waitFor();
    await apps.getByText('10h 30m').waitFor();
    assert.match(await websites.innerText(), /↓ 50%/);
    assert.match(await apps.innerText(), /↑ 100%/);
    // Code's 7 h of the week's 13 h 25 m.
    await page.getByText('Top time sink').first().waitFor();
    await page.getByText('52% of your time · 7h total').waitFor();
    await page.getByText('Your biggest time sinks').waitFor();
    await page.getByText('youtube.com', { exact: true }).first().waitFor();
    await page.getByText('Daily screen time').waitFor();
    await page.getByText('Brighter = more time on screen').waitFor();
    assert.equal(await page.getByText('I didn\'t find any history to import yet.').count(), 0);
    await until(() => backfillLines(lines), 1, 'the backfill to be logged');
    await shot(page, '2_import_done');

    // The backfill's effect: Code tracked from its recorded days, Slack raised, explorer left out.
    const tracked = await bridge.invoke('list_apps');
    assert.deepEqual(tracked.map((a) => a.bundle_id).sort(), [SLACK.bundle, CODE.bundle].sort());
    const code = tracked.find((a) => a.bundle_id === CODE.bundle);
    assert.equal(code.display_name, CODE.name);
    assert.equal(tracked.find((a) => a.bundle_id === SLACK.bundle).id, slack.id);
    const usage = (id) => Number(query(bridge, `SELECT SUM(seconds) FROM usage_records WHERE app_id = ${id};`));
    assert.equal(usage(code.id), 7 * CODE.thisWeek + 7 * CODE.lastWeek);
    assert.equal(usage(slack.id), 7 * SLACK.thisWeek + 7 * SLACK.lastWeek);

    await continueImport.click();
    const name = page.getByRole('textbox', { name: 'Your name' });
    await page.getByRole('heading', { name: 'What\'s your name?' }).waitFor();
    assert.equal(await footer(page).innerText(), 'Step 3 of 4');
    const continueName = page.getByRole('button', { name: 'Continue', exact: true });
    // Spaces are stored as typed but are no name.
    await name.fill('   ');
    await until(() => setting(bridge, 'user_name'), '   ', 'the spaces to be stored');
    assert.equal(await continueName.isDisabled(), true);
    await name.press('Enter');
    assert.equal(await footer(page).innerText(), 'Step 3 of 4', 'Enter on spaces stays');
    await name.fill('Ada Lovelace');
    assert.equal(await continueName.isEnabled(), true);
    await shot(page, '3_name');
    await name.press('Enter');

    await page.getByRole('heading', { name: 'Install extension' }).waitFor();
    assert.equal(await footer(page).innerText(), 'Step 4 of 4');
    await page.getByText('100% local. We never see your browsing.').waitFor();
    await page.getByText('The extension only handles site blocking. App blocking, focus mode and time tracking all work without it.').waitFor();
    await page.getByRole('button', { name: 'Continue without the extension' }).waitFor();
    // The extension comes with the program: a guide in the window, no store page.
    await page.getByRole('button', { name: 'Install extension' }).click();
    const guide = page.getByRole('dialog', { name: 'Install the browser extension' });
    await showChromiumSteps(guide);
    await guide.getByText('Load unpacked').waitFor();
    assert.equal(/would open/.test(bridge.log), false);
    await shot(page, '4_extension');
    await guide.getByRole('button', { name: 'Done' }).click();
    await guide.waitFor({ state: 'hidden' });

    // The extension's first heartbeat reaches the block-page server; the step's next check sees it.
    const beat = await fetch(`${bridge.base}/api/extension/heartbeat`, { headers: bridge.keyHeaders(), signal: AbortSignal.timeout(5000) });
    assert.equal(beat.status, 200);
    await page.getByText('Installed', { exact: true }).waitFor({ timeout: 10_000 });
    const openQuorvel = page.getByRole('button', { name: 'Open Quorvel' });
    await shot(page, '4_extension_installed');
    // Today lay under the welcome all along and has read nothing yet.
    assert.deepEqual(todayReads(sent), [], 'no reads of Today under the welcome');
    await openQuorvel.click();

    await welcome.waitFor({ state: 'detached' });
    const today = page.getByTestId('page-dashboard');
    await today.getByText(/Good (morning|afternoon|evening), Ada Lovelace\./).waitFor();
    // Read once the flow is finished: Today shows what the import brought.
    await until(() => TODAY_READS.every((cmd) => todayReads(sent).includes(cmd)), true, "Today's reads");
    await today.getByText(CODE.name).first().waitFor();
    await page.getByRole('heading', { name: 'What\'s your name?' }).waitFor({ state: 'detached' });
    // The page moves on as the flow completes; the two writes follow it, the step last.
    await until(() => setting(bridge, 'onboarding_step'), 'done', 'the finished step to be stored');
    assert.equal(await setting(bridge, 'onboarding_completed'), 'true');
    assert.equal(await setting(bridge, 'user_name'), 'Ada Lovelace');
    await shot(page, '5_today');
    // One import per flow, however the steps went.
    assert.equal(backfillLines(lines), 1);
    assert.deepEqual(errors, []);
  });

  test('nothing to import and an unreadable history: said so, and the scan runs again after a step back', { timeout: CASE_TIMEOUT }, async (t) => {
    const bridge = await Bridge.start({
      root: UI_ROOT,
      // Chromium's history is not a database.
      prepare: (dir) => {
        const file = path.join(dir, 'home', '.config', 'chromium', 'Default', 'History');
        mkdirSync(path.dirname(file), { recursive: true });
        writeFileSync(file, 'this is not a database, just some text long enough to be read as a header\n'.repeat(20));
      },
    });
    t.after(() => bridge.stop());
    // The window's own size: the note must be seen without scrolling.
    const { page, errors, lines } = await open(t, bridge, { width: 1280, height: 820 });
    const getStarted = page.getByRole('button', { name: 'Get started' });
    const nothing = page.getByText('I didn\'t find any history to import yet.');
    const unreadable = page.getByText('1 browser couldn\'t be read. If you have Chrome or Edge installed, try closing them and re-running the import.');
    const proceed = page.getByRole('button', { name: 'Continue', exact: true });
    for (const pass of [1, 2]) {
      await getStarted.click();
      await until(() => proceed.isEnabled(), true, `the scan to finish (pass ${pass})`, 20_000);
      await nothing.waitFor();
      await unreadable.waitFor();
      await page.getByText('Daily screen time').waitFor();
      await until(() => backfillLines(lines), pass, `the backfill of pass ${pass} to be logged`);
      // Every read is done: no section still says it is reading, and nothing spins.
      for (const section of ['Reading your numbers', 'Reading your insights']) {
        assert.equal(await page.getByText(section).count(), 0, section);
      }
      assert.equal(await page.locator('[aria-busy="true"]').count(), 0);
      // In full view, no scrolling needed: the note's box lies inside the window, and
      // nothing else is drawn over its middle.
      for (const line of [nothing, unreadable]) {
        const box = await line.boundingBox();
        assert.ok(box && box.y >= 0 && box.y + box.height <= 820, `the note at ${JSON.stringify(box)}`);
        assert.equal(
          await line.evaluate((el) => {
            const r = el.getBoundingClientRect();
            return el.contains(document.elementFromPoint(r.x + r.width / 2, r.y + r.height - 2));
          }),
          true,
          'the note is not covered',
        );
      }
      if (pass === 1) {
        await shot(page, '2_import_nothing');
        await page.getByRole('button', { name: 'Back to welcome' }).click();
        await page.getByRole('heading', { name: 'Hi, I\'m Quorvel.' }).waitFor();
        await until(() => footer(page).innerText(), 'Step 1 of 4', 'the welcome step');
        await until(() => setting(bridge, 'onboarding_step'), 'welcome', 'the step back to be stored');
      }
    }
    assert.deepEqual(await bridge.invoke('list_apps'), []);
    assert.deepEqual(errors, []);
  });

  test('a flow left at the name step takes up there, survives a refused name and ends without the extension', { timeout: CASE_TIMEOUT }, async (t) => {
    const bridge = await Bridge.start({ root: UI_ROOT });
    t.after(() => bridge.stop());
    await bridge.invoke('set_setting', { key: 'onboarding_completed', value: 'false' });
    await bridge.invoke('set_setting', { key: 'onboarding_step', value: 'name' });
    await bridge.invoke('set_setting', { key: 'user_name', value: 'Grace' });
    const { page, errors, lines } = await open(t, bridge);
    await page.getByRole('heading', { name: 'What\'s your name?' }).waitFor();
    assert.equal(await footer(page).innerText(), 'Step 3 of 4');
    const name = page.getByRole('textbox', { name: 'Your name' });
    assert.equal(await name.inputValue(), 'Grace');

    // A database that refuses the name: reported, and the flow goes on.
    bridge.sql(`CREATE TRIGGER refuse_name BEFORE UPDATE ON app_settings WHEN NEW.key = 'user_name'
      BEGIN SELECT RAISE(ABORT, 'name refused by the test'); END;`);
    await name.fill('Grace Hopper');
    await page.locator('[role="alert"]').filter({ hasText: 'Could not save your name' }).first().waitFor();
    bridge.sql('DROP TRIGGER refuse_name;');
    await page.getByRole('button', { name: 'Continue', exact: true }).click();
    await page.getByRole('heading', { name: 'Install extension' }).waitFor();
    assert.equal(await footer(page).innerText(), 'Step 4 of 4');
    assert.equal(await setting(bridge, 'user_name'), 'Grace');

    // No heartbeat has come: the not-installed actions stay.
    await page.getByRole('button', { name: 'Recheck' }).click();
    await page.getByRole('button', { name: 'Recheck' }).waitFor();
    assert.equal(await page.getByText('Installed', { exact: true }).count(), 0);
    await shot(page, '4_extension_recheck');

    await page.getByRole('button', { name: 'Continue without the extension' }).click();
    await page.getByTestId('page-dashboard').getByText(/Good (morning|afternoon|evening), Grace\./).waitFor();
    await page.getByRole('heading', { name: 'Install extension' }).waitFor({ state: 'detached' });
    // The step is written last.
    await until(() => setting(bridge, 'onboarding_step'), 'done', 'the finished step to be stored');
    assert.equal(await setting(bridge, 'onboarding_completed'), 'true');
    // The import was not shown, so nothing was imported.
    assert.equal(backfillLines(lines), 0);

    // Finished stays finished.
    await page.reload();
    await page.getByTestId('page-dashboard').waitFor();
    await until(() => page.locator('#boot-splash').count(), 0, 'the splash to go');
    assert.equal(await page.getByRole('heading', { name: 'Install extension' }).count(), 0);
    assert.equal(await page.getByRole('heading', { name: 'Hi, I\'m Quorvel.' }).count(), 0);
    assert.deepEqual(errors, []);
  });
});
