// What an idle window costs, in a real Chromium against the real backend: pages
// once visited stay mounted but, hidden, run no animation and read nothing, and
// the endless animations wait while the window is in the background.
//
//   QUORVEL_TEST_BRIDGE=<build>/src/quorvel_test_bridge QUORVEL_UI_ROOT=<build>/src/ui-dist \
//     node --test ui_idle.test.mjs
// A screenshot of the welcome screen goes to $QUORVEL_SHOTS when set.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { Bridge, UI_ROOT, installClock, openApp, shoot, startApp, until } from './harness.mjs';

const CASE_TIMEOUT = 90_000;
// Longer than every page's period (the longest, Today's suggestion, is 5 minutes).
const QUIET_MS = 6 * 60_000;

const NAV = ['Apps', 'Schedule', 'Websites', 'Insights', 'Settings', 'Profile'];
const PAGE_ID = { Today: 'dashboard', Profile: 'profile', Settings: 'settings' };

async function goTo(page, nav) {
  const aside = page.locator('aside.sidebar');
  if (nav === 'Profile') await aside.getByRole('button', { name: /Quorvel user/ }).click();
  else await aside.getByRole('button', { name: nav, exact: true }).click();
  const id = PAGE_ID[nav] ?? nav.toLowerCase();
  await page.getByTestId(`page-${id}`).waitFor({ state: 'visible' });
  // The fake clock drives the switch's motion (its frames); the fade itself and the end
  // of painting run in real time.
  await page.clock.runFor(500);
  await page.waitForTimeout(300);
}

// Each page's layer and whether it is painted.
const visibility = (page) =>
  page.locator('.page-host__layer').evaluateAll((els) => els.map((el) => [el.dataset.page, getComputedStyle(el).visibility]));

// The endless animations running in the layers of the pages not shown, as "page: name".
// (Finite ones, a card's entrance, end by themselves.)
const hiddenAnimations = (page) =>
  page.evaluate(() =>
    document
      .getAnimations()
      .filter((a) => a.playState === 'running' && a.effect?.getTiming().iterations === Infinity)
      .map((a) => [a.effect?.target?.closest?.('.page-host__layer[aria-hidden="true"]'), a])
      .filter(([layer]) => layer)
      .map(([layer, a]) => `${layer.dataset.page}: ${a.animationName ?? 'script'}`),
  );

// Endless animations still running anywhere in the document.
const endlessRunning = (page) =>
  page.evaluate(() =>
    document
      .getAnimations()
      .filter((a) => a.playState === 'running' && a.effect?.getTiming().iterations === Infinity)
      .map((a) => a.animationName ?? 'script'),
  );

// A spinner of the page host's put into the layer of page `id`: nothing of the pages animates
// for ever at rest, so the checks below watch this one.
const addSpinner = (page, id) =>
  page.evaluate((id) => {
    const spinner = document.createElement('span');
    spinner.className = 'page-host__spinner';
    spinner.style.display = 'inline-block';
    document.querySelector(`.page-host__layer[data-page="${id}"]`).append(spinner);
  }, id);

// The window loses the focus, as when another program is brought to the front.
const blurWindow = (page) =>
  page.evaluate(() => {
    document.hasFocus = () => false;
    window.dispatchEvent(new Event('blur'));
  });

// Program commands sent while the page's clock runs `ms` on, by name. The clock moves in
// steps, each one's answers back before the next, so cached reads expire as they would.
async function commandsOver(page, sent, ms) {
  const from = sent.length;
  for (let run = 0; run < ms; run += 5000) {
    await page.clock.runFor(5000);
    await page.waitForTimeout(60);
  }
  // Let the last answers come back before counting.
  await page.waitForTimeout(300);
  const counts = {};
  for (const { cmd } of sent.slice(from)) counts[cmd] = (counts[cmd] ?? 0) + 1;
  return counts;
}

const open = (t, bridge) =>
  openApp(t, bridge, {
    viewport: { width: 1280, height: 820 },
    reducedMotion: 'no-preference',
    beforeLoad: installClock,
  });

describe('an idle window', () => {
  test('hidden pages run no animation and send no command; Today alone reads', { timeout: CASE_TIMEOUT }, async (t) => {
    const bridge = await startApp({ t, settings: { user_name: 'Ada' } });
    await bridge.invoke('record_app_open', {}).catch(() => {});

    // Today alone: what it reads over the quiet period.
    const alone = await open(t, bridge);
    await alone.page.getByTestId('page-dashboard').waitFor({ state: 'visible' });
    await alone.page.clock.runFor(1000);
    const todayAlone = await commandsOver(alone.page, alone.sent, QUIET_MS);
    // Nothing but its website suggestion, which polls: a snoozed one comes back with time.
    assert.deepEqual(todayAlone, { get_website_suggestion: 1 });

    // Every page visited, then back to Today.
    const { page, sent, errors } = await open(t, bridge);
    await page.getByTestId('page-dashboard').waitFor({ state: 'visible' });
    for (const nav of NAV) await goTo(page, nav);
    // The check below sees an animation where one runs.
    await addSpinner(page, 'profile');
    assert.ok((await endlessRunning(page)).length > 0, 'the spinner on the shown Profile animates');
    await goTo(page, 'Today');

    assert.deepEqual(await hiddenAnimations(page), []);
    // Not painted either, once faded out, and still in place.
    const painted = ['dashboard', 'apps', 'schedule', 'websites', 'insights', 'settings', 'profile'].map((id) => [
      id,
      id === 'dashboard' ? 'visible' : 'hidden',
    ]);
    await until(() => visibility(page), painted, 'the hidden pages to stop being painted');
    // Over the same period the window reads what Today alone reads, not a command more.
    assert.deepEqual(await commandsOver(page, sent, QUIET_MS), todayAlone);
    assert.deepEqual(errors, []);
  });

  test('a page shown again reads once at once, and runs its animations again', { timeout: CASE_TIMEOUT }, async (t) => {
    const bridge = await startApp({ t, settings: { user_name: 'Ada' } });
    const { page, sent, errors } = await open(t, bridge);
    await page.getByTestId('page-dashboard').waitFor({ state: 'visible' });
    await goTo(page, 'Apps');
    await addSpinner(page, 'apps');
    await goTo(page, 'Today');
    assert.deepEqual(await endlessRunning(page), []);
    await page.clock.runFor(120_000);

    const from = sent.length;
    await goTo(page, 'Apps');
    await until(() => sent.slice(from).some((c) => c.cmd === 'list_apps'), true, 'Apps to read once shown');
    assert.ok((await endlessRunning(page)).length > 0, 'the spinner turns again');
    assert.deepEqual(errors, []);
  });

  test('endless animations wait while the window is in the background', { timeout: CASE_TIMEOUT }, async (t) => {
    const bridge = await startApp({ t, settings: { user_name: 'Ada' } });
    const { page } = await open(t, bridge);
    await goTo(page, 'Profile');
    await addSpinner(page, 'profile');
    assert.ok((await endlessRunning(page)).length > 0);
    await blurWindow(page);
    assert.deepEqual(await endlessRunning(page), []);
    await page.evaluate(() => {
      document.hasFocus = () => true;
      window.dispatchEvent(new Event('focus'));
    });
    assert.ok((await endlessRunning(page)).length > 0);
  });

  test('the welcome screen keeps its halos still, without a blur', { timeout: CASE_TIMEOUT }, async (t) => {
    const bridge = await Bridge.start({ root: UI_ROOT });
    t.after(() => bridge.stop());
    const { page } = await openApp(t, bridge, {
      viewport: { width: 1280, height: 860 },
      reducedMotion: 'no-preference',
      load: 'started',
    });
    await page.locator('.onboarding__halo').first().waitFor();
    await until(() => page.locator('#boot-splash').count(), 0, 'the splash to go');
    await page.waitForTimeout(600);
    await shoot(page, 'idle_welcome');
    const halos = await page.locator('.onboarding__halo').evaluateAll((els) =>
      els.map((el) => getComputedStyle(el, '::before').filter),
    );
    assert.deepEqual(halos, ['none', 'none', 'none']);
    // A moving halo repaints the whole window in software at every step.
    assert.deepEqual(await endlessRunning(page), []);
  });
});
