// Daily limits as the user meets them, in a real Chromium against the real
// backend: the soft prompt under the monitor's steady stream of reports (with
// the page's clock faked), and the over / near / on-track standing on the
// Today and Apps pages, driven by the same table that pins the monitor's own
// limit check in the C++ tests (tests/support/limit_state_cases.json).
//
//   QUORVEL_TEST_BRIDGE=<build>/src/quorvel_test_bridge QUORVEL_UI_ROOT=<build>/src/ui-dist \
//     node --test ui_limits.test.mjs
// Screenshots go to $QUORVEL_SHOTS when set.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';

import { daysAgo, installClock, localYmd, openApp, shoot, startApp, toast, until } from './harness.mjs';

const CASE_TIMEOUT = 120_000;
const TODAY = localYmd(new Date());
const SNOOZE_MS = 5 * 60_000;

const table = JSON.parse(readFileSync(new URL('../support/limit_state_cases.json', import.meta.url), 'utf8'));

let bridge;

before(async () => {
  bridge = await startApp();
});

after(async () => {
  await bridge?.stop();
});

// Opens the app on the Today page. `sent` records every program command the
// page sends; `clock`: fake the page's time from the first script on.
const openToday = (t, { clock = false } = {}) =>
  openApp(t, bridge, {
    viewport: { width: 1440, height: 1000 },
    beforeLoad: clock ? installClock : null,
    ready: (page) => page.getByTestId('page-dashboard'),
  });

const count = (sent, cmd) => sent.filter((c) => c.cmd === cmd).length;

describe('the soft prompt', () => {
  test('asks once while the reports keep coming, and put off, waits five minutes', { timeout: CASE_TIMEOUT }, async (t) => {
    const app = await bridge.invoke('add_manual_app', { bundleId: '/usr/bin/gimp', displayName: 'GIMP' });
    await bridge.invoke('update_app_block_schedule', { id: app.id, minutes: 1, daysOfWeek: 127, warningMinutes: 5 });
    await bridge.invoke('update_app_block_mode', { id: app.id, mode: 'soft' });
    const { page, errors, sent } = await openToday(t, { clock: true });
    const dialog = page.getByRole('dialog', { name: 'Daily limit reached' });

    // Events come in order over one stream: once the hero shows a tick's total,
    // every report sent before it has been handled.
    let ticks = 0;
    const report = async (seconds) => {
      await bridge.emit('quorvel://soft-block-fired', {
        app_id: app.id, bundle_id: '/usr/bin/gimp', seconds_used: seconds, limit_minutes: 1, display_name: 'GIMP',
      });
      ticks += 1;
      const total = 3600 * 5 + ticks * 60;
      await bridge.emit('quorvel://usage-tick', {
        date: TODAY, total_today_seconds: total, current_app_exe: '/usr/bin/gimp', current_app_name: 'GIMP',
        current_app_seconds_today: seconds, generated_at: Math.floor(Date.now() / 1000),
      });
      const h = Math.floor(total / 3600);
      const m = Math.floor((total % 3600) / 60);
      await page.getByText(`${h} h ${m} m`, { exact: true }).first().waitFor();
    };

    // The monitor's two-second cadence while GIMP stays in front: one prompt.
    for (let i = 0; i < 4; i++) {
      await report(70 + 2 * i);
      await page.clock.runFor(2000);
    }
    await dialog.getByText('Time for a break').waitFor();
    await until(() => count(sent, 'plugin:notification|notify'), 1, 'one notification');
    assert.equal(count(sent, 'focus_main_window'), 1, 'the window brought forward once');
    await shoot(page, 'limits_soft_prompt');

    await dialog.getByRole('button', { name: 'Maybe later' }).click();
    await dialog.waitFor({ state: 'detached' });
    // Reports keep coming all through the five minutes; the prompt stays away.
    // (Real time runs on beside the fake clock, so the last look is 10 s early.)
    const laterAt = await page.evaluate(() => Date.now());
    let elapsed = 0;
    while (elapsed + 10_000 <= SNOOZE_MS - 10_000) {
      await page.clock.runFor(10_000);
      elapsed += 10_000;
      await report(80 + elapsed / 1000);
    }
    assert.equal(await dialog.count(), 0, 'no prompt within five minutes of "Maybe later"');
    assert.equal(count(sent, 'focus_main_window'), 1);
    assert.equal(count(sent, 'plugin:notification|notify'), 1);
    assert.ok((await page.evaluate(() => Date.now())) - laterAt < SNOOZE_MS, 'still inside the five minutes');

    await page.clock.runFor(SNOOZE_MS - elapsed + 2000);
    await report(400);
    await dialog.getByText('Time for a break').waitFor();
    await until(() => count(sent, 'plugin:notification|notify'), 2, 'a notification for the prompt back');
    assert.equal(count(sent, 'focus_main_window'), 2);
    assert.deepEqual(errors, []);
  });
});

// Each case of the shared table as an app in front today with its limit, hard
// so that "Limits today" lists it too.
const cases = table.cases.filter((c) => c.seconds >= 60);
const caseName = (i) => `Case ${String(i + 1).padStart(2, '0')}`;
const caseKey = (i) => `/opt/cases/case${String(i + 1).padStart(2, '0')}`;
const dateOf = (date) => (date === null ? null : date === table.today ? TODAY : daysAgo(1));

function seedCases() {
  const q = (v) => (v === null ? 'NULL' : typeof v === 'number' ? String(v) : `'${v}'`);
  const statements = cases.map((c, i) => `
    INSERT INTO apps (bundle_id, display_name, category, daily_limit_minutes, block_mode, block_days_of_week,
                      daily_limit_extra_minutes, daily_limit_extra_date)
      VALUES ('${caseKey(i)}', '${caseName(i)}', 'other', ${q(c.limit_minutes)}, 'hard', 127,
              ${c.extra_minutes}, ${q(dateOf(c.extra_date))});
    INSERT INTO foreground_usage (bundle_id, display_name, date, seconds)
      VALUES ('${caseKey(i)}', '${caseName(i)}', '${TODAY}', ${c.seconds});`);
  bridge.sql(statements.join('\n'));
}

// What each page shows for each case, read from the page.
const todayStanding = (page) => page.evaluate(() => {
  const out = {};
  for (const li of document.querySelectorAll('.top-list__row')) {
    const name = li.querySelector('.row-title')?.textContent ?? '';
    const rule = li.querySelector('.top-list__rule');
    if (rule) out[name] = rule.getAttribute('aria-label');
  }
  return out;
});
const cardStanding = (page) => page.evaluate(() => {
  const out = {};
  for (const li of document.querySelectorAll('.limits-today__row')) {
    out[li.querySelector('.limits-today__name')?.textContent ?? ''] = li.querySelector('.pill')?.textContent;
  }
  return out;
});
const appsStanding = (page) => page.evaluate(() => {
  const out = {};
  for (const li of document.querySelectorAll('.apps-table__line')) {
    const name = li.querySelector('.apps-table__name')?.textContent ?? '';
    const pill = li.querySelector('.apps-table__pill');
    out[name] = { tone: /pill-(over|near|ok|quiet)/.exec(pill?.className ?? '')?.[1], text: li.innerText };
  }
  return out;
});

const CARD = { over: 'Over', near: 'Near', track: 'On track', none: 'Blocked' };
const TONE = { over: 'over', near: 'near', track: 'ok', none: 'quiet' };

describe('over, near and on track', () => {
  test('both pages show what the monitor\'s own check decides', { timeout: CASE_TIMEOUT }, async (t) => {
    seedCases();
    const { page, errors } = await openToday(t);
    await page.getByRole('button', { name: /^Show all \d+$/ }).click();
    await page.getByText(caseName(cases.length - 1), { exact: true }).first().waitFor();
    await page.locator('.limits-today__row').filter({ hasText: caseName(cases.length - 1) }).waitFor();
    const today = await todayStanding(page);
    const card = await cardStanding(page);
    await shoot(page, 'limits_today_cases');

    await page.locator('aside.sidebar').getByRole('button', { name: 'Apps', exact: true }).click();
    await page.getByTestId('page-apps').locator('.apps-table__line').filter({ hasText: caseName(cases.length - 1) }).waitFor();
    const apps = await appsStanding(page);
    await shoot(page, 'limits_apps_cases');

    cases.forEach((c, i) => {
      const name = caseName(i);
      const what = `${c.what} (${name})`;
      const rule = today[name];
      if (c.state === 'none') assert.equal(rule, `Set a limit on ${name}`, what);
      else assert.equal(rule.startsWith(`${name} is over its limit`), c.state === 'over', `${what}: ${rule}`);
      assert.equal(card[name], CARD[c.state], what);
      assert.equal(apps[name]?.tone, TONE[c.state], what);
      assert.ok(!/\+0 m over/.test(apps[name].text), `${what}: ${apps[name].text}`);
    });
    assert.deepEqual(errors, []);
  });

  test('after "+5 min" the list and "Limits today" agree', { timeout: CASE_TIMEOUT }, async (t) => {
    // 25 minutes used of a 21-minute limit: over; with 5 more minutes, near.
    const app = await bridge.invoke('add_manual_app', { bundleId: '/usr/bin/krita', displayName: 'Krita' });
    await bridge.invoke('update_app_block_schedule', { id: app.id, minutes: 21, daysOfWeek: 127, warningMinutes: 5 });
    await bridge.invoke('update_app_block_mode', { id: app.id, mode: 'hard' });
    bridge.sql(`INSERT INTO foreground_usage (bundle_id, display_name, date, seconds)
      VALUES ('/usr/bin/krita', 'Krita', '${TODAY}', 1500);`);
    const { page, errors } = await openToday(t);
    const showAll = page.getByRole('button', { name: /^Show all \d+$/ });
    if (await showAll.count()) await showAll.click();
    const card = page.locator('.limits-today__row').filter({ hasText: 'Krita' });
    await card.locator('.pill', { hasText: 'Over' }).waitFor();
    await page.getByRole('button', { name: 'Krita is over its limit — change the limit' }).waitFor();

    await card.getByRole('button', { name: 'Extend Krita by 5 minutes' }).click();
    await toast(page, 'Extended +5 min for Krita').waitFor();
    await card.locator('.pill', { hasText: 'Near' }).waitFor();
    await page.getByRole('button', { name: 'Edit the limit on Krita, currently 21 m every day' }).waitFor();
    await shoot(page, 'limits_after_extension');
    assert.deepEqual(errors, []);
  });
});
