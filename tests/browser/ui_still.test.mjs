// Nothing moves on a page nobody uses, in a real Chromium against the real backend: on every
// page, once settled, no animation runs for ever and nothing keeps asking for frames or firing
// timers; a page shown keeps no interval, but for Today's website suggestion, which polls;
// once every page has been visited and Today is shown again, the pages left behind keep no
// timer of their own.
//
//   QUORVEL_TEST_BRIDGE=<build>/src/quorvel_test_bridge QUORVEL_UI_ROOT=<build>/src/ui-dist \
//     node --test ui_still.test.mjs
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { openApp, startApp, until } from './harness.mjs';

const CASE_TIMEOUT = 180_000;
// How long one look at the page lasts: a timer due every second or more often fires twice.
const WINDOW_MS = 2500;
// How long a page may take to settle (first reads, entrances, spinners) before it fails.
const SETTLE_MS = 30_000;

// Every frame request, timer and observer callback the page's own script makes, by the place
// in the code that asked for it; and the intervals and timeouts still pending, by that place.
const INSTRUMENT = `(() => {
  const fires = [];
  const pending = new Map();
  const site = () => (new Error().stack ?? '').split('\\n')[3]?.trim() ?? '?';
  const fired = (kind, where) => fires.push({ kind, where, at: performance.now() });
  const { setTimeout: st, setInterval: si, clearTimeout: ct, clearInterval: ci, requestAnimationFrame: raf } = window;
  window.setTimeout = function (fn, ...rest) {
    if (typeof fn !== 'function') return st.call(window, fn, ...rest);
    const where = site();
    const id = st.call(window, (...args) => { pending.delete(id); fired('timeout', where); fn(...args); }, ...rest);
    pending.set(id, 'timeout ' + where);
    return id;
  };
  window.setInterval = function (fn, ...rest) {
    if (typeof fn !== 'function') return si.call(window, fn, ...rest);
    const where = site();
    const id = si.call(window, (...args) => { fired('interval', where); fn(...args); }, ...rest);
    pending.set(id, 'interval ' + where);
    return id;
  };
  window.clearTimeout = (id) => { pending.delete(id); ct.call(window, id); };
  window.clearInterval = (id) => { pending.delete(id); ci.call(window, id); };
  window.requestAnimationFrame = function (fn) {
    const where = site();
    return raf.call(window, (t) => { fired('frame', where); fn(t); });
  };
  for (const name of ['ResizeObserver', 'IntersectionObserver']) {
    const Base = window[name];
    if (!Base) continue;
    window[name] = class extends Base {
      constructor(fn, ...rest) {
        const where = site();
        super((...args) => { fired(name, where); fn(...args); }, ...rest);
      }
    };
  }
  window.__still = { fires, pending };
})();`;

const NAV = ['Apps', 'Schedule', 'Websites', 'Insights', 'Settings', 'Profile', 'Today'];
const PAGE_ID = { Today: 'dashboard', Profile: 'profile', Settings: 'settings' };

async function goTo(page, nav) {
  const aside = page.locator('aside.sidebar');
  if (nav === 'Profile') await aside.getByRole('button', { name: /Quorvel user/ }).click();
  else await aside.getByRole('button', { name: nav, exact: true }).click();
  await page.getByTestId(`page-${PAGE_ID[nav] ?? nav.toLowerCase()}`).waitFor({ state: 'visible' });
}

// The endless animations in the document (style-sheet ones, transitions and scripted ones
// alike), with the element they move: the running ones, or (`held`) the paused ones too.
const endless = (page, { held = false } = {}) =>
  page.evaluate(
    (held) =>
      document
        .getAnimations()
        .filter((a) => (held || a.playState === 'running') && a.effect?.getTiming().iterations === Infinity)
        .map((a) => `${a.animationName ?? a.transitionProperty ?? 'script'} on .${a.effect?.target?.className ?? '?'}`),
    held,
  );

// What fired more than once from one place over one look: a frame loop, a timer that keeps
// coming back, an observer that keeps being told.
async function busyOverOneLook(page) {
  const from = await page.evaluate(() => performance.now());
  await page.waitForTimeout(WINDOW_MS);
  return page.evaluate((since) => {
    const counts = {};
    for (const { kind, where, at } of window.__still.fires) {
      if (at < since) continue;
      const key = `${kind} ${where}`;
      counts[key] = (counts[key] ?? 0) + 1;
    }
    // A single frame or timer is a last bit of work finishing; a loop repeats.
    return Object.fromEntries(Object.entries(counts).filter(([, n]) => n > 1));
  }, from);
}

// Looks again until one look finds the page at rest; fails with the last look's findings.
async function settles(page, what) {
  const deadline = Date.now() + SETTLE_MS;
  for (;;) {
    const busy = await busyOverOneLook(page);
    if (Object.keys(busy).length === 0) return;
    if (Date.now() > deadline) assert.fail(`${what} keeps working at rest: ${JSON.stringify(busy, null, 1)}`);
  }
}

const pendingTimers = (page) => page.evaluate(() => [...window.__still.pending.values()].sort());
const pendingIntervals = async (page) => (await pendingTimers(page)).filter((timer) => timer.startsWith('interval '));

// What `after` holds that `before` does not, counting repeats.
function extra(after, before) {
  const left = [...before];
  return after.filter((item) => {
    const i = left.indexOf(item);
    if (i < 0) return true;
    left.splice(i, 1);
    return false;
  });
}

describe('a page nobody uses', () => {
  test('holds still on every page, and the pages left keep nothing running', { timeout: CASE_TIMEOUT }, async (t) => {
    const bridge = await startApp({ t, settings: { user_name: 'Ada' } });
    // A schedule live all day every day, with its live dot.
    const app = await bridge.invoke('add_manual_app', { bundleId: '/usr/bin/discord', displayName: 'Discord' });
    const live = await bridge.invoke('insert_schedule', {
      name: 'Always',
      enabled: true,
      daysOfWeek: 127,
      startMinutes: 0,
      endMinutes: 1440,
      appIdsJson: JSON.stringify([app.id]),
      startDate: null,
      endDate: null,
    });
    assert.deepEqual(await bridge.invoke('list_live_schedules'), [live.id]);

    const { page, errors } = await openApp(t, bridge, {
      viewport: { width: 1280, height: 820 },
      reducedMotion: 'no-preference',
      initScript: INSTRUMENT,
    });
    await page.getByTestId('page-dashboard').waitFor({ state: 'visible' });
    // In front of someone: endless animations would run here, not wait.
    assert.equal(await page.evaluate(() => document.documentElement.classList.contains('window-idle')), false);
    await until(() => endless(page), [], 'Today to stop animating', SETTLE_MS);
    await settles(page, 'Today');
    const todayTimers = await pendingTimers(page);
    const intervals = { Today: (await pendingIntervals(page)).length };

    for (const nav of NAV) {
      await goTo(page, nav);
      if (nav === 'Profile') await page.getByTestId('profile-flame').waitFor();
      if (nav === 'Schedule') await page.locator('.schedule-page__live-dot').waitFor();
      await until(() => endless(page), [], `${nav} to stop animating`, SETTLE_MS);
      await settles(page, nav);
      if (nav !== 'Today') intervals[nav] = (await pendingIntervals(page)).length;
    }
    // Shown and at rest, a page waits for news, a tick or a new day: nothing comes back on a period.
    assert.deepEqual(intervals, { Today: 1, Apps: 0, Schedule: 0, Websites: 0, Insights: 0, Settings: 0, Profile: 0 });

    // Back on Today: the pages left behind keep no timer, and hold no endless animation even
    // paused (an engine may go on servicing one on a page it does not paint).
    await until(async () => extra(await pendingTimers(page), todayTimers), [], 'the pages left to drop their timers', SETTLE_MS);
    assert.deepEqual(await endless(page, { held: true }), []);
    assert.deepEqual(errors, []);
  });
});
