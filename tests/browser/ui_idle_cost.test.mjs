// What Today, the list pages and the welcome screen cost while nobody touches them, in a
// real Chromium against the real backend: a page shown reads nothing while there is no news
// and renders nothing, and the welcome's halos stand still.
//
//   QUORVEL_TEST_BRIDGE=<build>/src/quorvel_test_bridge QUORVEL_UI_ROOT=<build>/src/ui-dist \
//     node --test ui_idle_cost.test.mjs
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { Bridge, UI_ROOT, installClock, openApp, startApp } from './harness.mjs';

const CASE_TIMEOUT = 90_000;

// Counts React's commits through the hook its development tools use, and every change to
// the document's nodes.
const COUNTERS = `
window.__commits = 0;
window.__REACT_DEVTOOLS_GLOBAL_HOOK__ = {
  supportsFiber: true, isDisabled: false, renderers: new Map(),
  inject() { return 1; }, onCommitFiberRoot() { window.__commits += 1; },
  onCommitFiberUnmount() {}, onPostCommitFiberRoot() {}, checkDCE() {},
};
window.__mutations = 0;
document.addEventListener('DOMContentLoaded', () => {
  new MutationObserver((records) => { window.__mutations += records.length; })
    .observe(document.documentElement, { subtree: true, childList: true, attributes: true, characterData: true });
});
`;

// A day of use: 40 tracked programs, 100 used today and the week before, 30 sites today.
const DAY_OF_USE = `
WITH RECURSIVE p(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM p WHERE i < 39)
INSERT INTO apps (bundle_id, display_name, category, daily_limit_minutes)
  SELECT printf('/opt/vendor%02d/bin/program%02d', i, i), printf('Program %02d', i), 'other', 1440 FROM p;
WITH RECURSIVE d(n) AS (SELECT 6 UNION ALL SELECT n - 1 FROM d WHERE n > 0),
               p(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM p WHERE i < 99)
INSERT INTO foreground_usage (bundle_id, display_name, date, seconds)
  SELECT printf('/opt/vendor%02d/bin/program%02d', i, i), printf('program%02d', i),
         date('now', 'localtime', printf('-%d days', n)), 5 + (n * 7919 + i * 104729) % 14395 FROM d, p;
INSERT INTO usage_records (app_id, date, seconds)
  SELECT a.id, f.date, f.seconds FROM foreground_usage f JOIN apps a ON a.bundle_id = f.bundle_id;
WITH RECURSIVE s(j) AS (SELECT 0 UNION ALL SELECT j + 1 FROM s WHERE j < 29)
INSERT INTO site_time (date, domain, seconds, last_seen_at)
  SELECT date('now', 'localtime'), printf('site%02d.example.com', j), 100 + j * 977,
         date('now', 'localtime') || 'T12:00:00+00:00' FROM s;
`;

const counters = (page) => page.evaluate(() => ({ commits: window.__commits, mutations: window.__mutations }));

// Runs the page's clock on in steps, each one's answers back before the next.
async function runClock(page, ms) {
  for (let run = 0; run < ms; run += 5000) {
    await page.clock.runFor(5000);
    await page.waitForTimeout(80);
  }
  await page.waitForTimeout(500);
}

// The intervals the page's script has set and not cleared.
const INTERVALS = `
window.__intervals = new Set();
{
  const { setInterval: set, clearInterval: clear } = window;
  window.setInterval = function (...args) { const id = set.apply(window, args); window.__intervals.add(id); return id; };
  window.clearInterval = function (id) { window.__intervals.delete(id); return clear.call(window, id); };
}
`;

const PAGES = [
  ['Apps', 'apps'],
  ['Websites', 'websites'],
  ['Insights', 'insights'],
  ['Schedule', 'schedule'],
  ['Settings', 'settings'],
  ['Profile', 'profile'],
];

describe('the list pages sitting idle', () => {
  test('send no command, keep no interval and render nothing but Schedule\'s now line', { timeout: 240_000 }, async (t) => {
    const bridge = await startApp({ t, settings: { user_name: 'Ada' } });
    bridge.sql(DAY_OF_USE);
    // A schedule all day, so the week grid and its now line are drawn.
    await bridge.invoke('insert_schedule', {
      name: 'Always',
      enabled: true,
      daysOfWeek: 127,
      startMinutes: 0,
      endMinutes: 1440,
      appIdsJson: '[]',
      startDate: null,
      endDate: null,
    });
    const { page, sent, errors } = await openApp(t, bridge, {
      initScript: COUNTERS + INTERVALS,
      beforeLoad: installClock,
      ready: (p) => p.getByText('Program 00', { exact: false }).first(),
    });

    for (const [nav, id] of PAGES) {
      const aside = page.locator('aside.sidebar');
      // The profile opens from the account entry at the sidebar's foot.
      const entry = nav === 'Profile' ? aside.getByRole('button', { name: /Quorvel user/ }) : aside.getByRole('button', { name: nav, exact: true });
      await entry.click();
      await page.getByTestId(`page-${id}`).waitFor({ state: 'visible' });
      // Past the page's first reads, its entrance and the cached lists' revalidation.
      await runClock(page, 40_000);

      const before = await counters(page);
      const from = sent.length;
      await runClock(page, 120_000);
      assert.deepEqual(sent.slice(from).map((c) => c.cmd), [], `${nav} sends commands at rest`);
      // Today's suggestion poll stopped with Today hidden, and the page has none of its own.
      assert.equal(await page.evaluate(() => window.__intervals.size), 0, `${nav} keeps an interval`);
      const after = await counters(page);
      // Schedule's now line moves once a minute, by itself: one render and one style change each.
      const moves = nav === 'Schedule' ? 2 : 0;
      assert.deepEqual(
        { commits: after.commits - before.commits, mutations: after.mutations - before.mutations },
        { commits: moves, mutations: moves },
        `${nav} at rest`,
      );
    }
    assert.deepEqual(errors, []);
  });
});

describe('Today sitting idle', () => {
  test('reads and renders nothing while there is no news, and shows a change once the window is back', { timeout: CASE_TIMEOUT }, async (t) => {
    const bridge = await startApp({ t, settings: { user_name: 'Ada' } });
    bridge.sql(DAY_OF_USE);
    const { page, sent, errors } = await openApp(t, bridge, {
      initScript: COUNTERS,
      beforeLoad: installClock,
      ready: (p) => p.getByText('Program 00', { exact: false }).first(),
    });
    // Past the page's first reads and the cached lists' revalidation.
    for (let i = 0; i < 8; i += 1) {
      await page.clock.runFor(5000);
      await page.waitForTimeout(80);
    }
    await page.waitForTimeout(500);

    const before = await counters(page);
    const from = sent.length;
    // Two minutes: its figures have no timer of their own to fire.
    await runClock(page, 120_000);
    const reads = sent.slice(from).map((c) => c.cmd);
    for (const cmd of ['get_top_apps_today', 'get_today_sites_by_time', 'total_foreground_seconds_for_date']) {
      assert.equal(reads.filter((c) => c === cmd).length, 0, `${cmd} is read without news: ${reads}`);
    }
    assert.deepEqual(await counters(page), before);

    // A figure that changed while the window was in the background is shown when it is back.
    bridge.sql(`UPDATE foreground_usage SET seconds = seconds + 3600 WHERE date = date('now', 'localtime')`);
    await page.evaluate(() => {
      document.hasFocus = () => false;
      window.dispatchEvent(new Event('blur'));
    });
    await page.clock.runFor(10_000);
    await page.evaluate(() => {
      document.hasFocus = () => true;
      window.dispatchEvent(new Event('focus'));
    });
    await page.waitForTimeout(500);
    const after = await counters(page);
    assert.ok(after.commits > before.commits && after.mutations > before.mutations, JSON.stringify(after));
    assert.deepEqual(errors, []);
  });
});

describe('the welcome screen', () => {
  test('runs no endless animation: the halos stand still', { timeout: CASE_TIMEOUT }, async (t) => {
    assert.ok(UI_ROOT, 'set QUORVEL_UI_ROOT');
    const bridge = await Bridge.start({ root: UI_ROOT });
    t.after(() => bridge.stop());
    const { page, errors } = await openApp(t, bridge, {
      reducedMotion: 'no-preference',
      ready: (p) => p.getByTestId('onboarding'),
    });
    await page.waitForTimeout(1000);
    const endless = await page.evaluate(() =>
      document
        .getAnimations()
        .filter((a) => a.playState === 'running' && a.effect?.getTiming().iterations === Infinity)
        .map((a) => ({
          name: a.animationName ?? 'script',
          target: a.effect.target?.className ?? '',
          easings: [...new Set(a.effect.getKeyframes().slice(0, -1).map((k) => k.easing))],
          frames: a.effect.getKeyframes().length,
        })),
    );
    // Each step of an animation repaints the whole window in software.
    assert.deepEqual(endless, []);
    assert.deepEqual(errors, []);
  });
});
