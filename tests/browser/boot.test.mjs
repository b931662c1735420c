// The start-up order in Chromium against the real backend: only what Today needs
// is fetched before Today is on screen, the other pages follow afterwards, a first
// run asks for the welcome's code before the backend has said it is one, and
// Insights shows its figures before the chart module has arrived.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { Bridge, UI_ROOT, openApp, startApp, until, withTimeout } from './harness.mjs';

const CASE_TIMEOUT = 60_000;
const PAGE_CHUNKS = /\/assets\/(AppsPage|WebsitesPage|SchedulePage|InsightsPage|SettingsPage|ProfilePage|MonthChart|chartLoader)-[^/]+\.js$/;
const chunkName = (url) => url.match(PAGE_CHUNKS)?.[1];
const WELCOME_CHUNK = /\/assets\/Onboarding-[^/]+\.js$/;
// What the page keeps after a finished first run.
const FLOW_DONE = "localStorage.setItem('quorvel.onboarding-done', 'true');";

let bridge;
before(async () => {
  bridge = await startApp();
});
after(() => bridge?.stop());

describe('boot order', () => {
  test('only Today\'s modules before Today is shown, every other page afterwards, and never the welcome\'s', { timeout: CASE_TIMEOUT }, async (t) => {
    // Each file request and the moment the splash leaves, in the page's own clock.
    const probe = `${FLOW_DONE}(() => {
      window.__requested = [];
      new PerformanceObserver((list) => {
        for (const e of list.getEntries()) window.__requested.push({ url: e.name, at: e.startTime });
      }).observe({ type: 'resource', buffered: true });
      new MutationObserver(() => {
        if (window.__splashGoneAt === undefined && document.readyState !== 'loading' && !document.getElementById('boot-splash')) {
          window.__splashGoneAt = performance.now();
        }
      }).observe(document, { childList: true, subtree: true });
    })();`;
    const { page } = await openApp(t, bridge, { initScript: probe, ready: (p) => p.getByTestId('page-dashboard') });

    const requested = () => page.evaluate(() => window.__requested);
    const loadedLater = new Set(['AppsPage', 'WebsitesPage', 'SchedulePage', 'InsightsPage', 'SettingsPage', 'ProfilePage', 'MonthChart']);
    await until(async () => {
      const names = new Set((await requested()).map((r) => chunkName(r.url)).filter(Boolean));
      return [...loadedLater].every((n) => names.has(n));
    }, true, 'every other page and the chart to be loaded after the start', 15_000);

    const goneAt = await page.evaluate(() => window.__splashGoneAt);
    assert.ok(goneAt > 0, 'the splash went');
    const early = (await requested()).filter((r) => r.at <= goneAt && chunkName(r.url)).map((r) => chunkName(r.url));
    assert.deepEqual(early, [], 'no other page before Today is shown');
    assert.deepEqual((await requested()).filter((r) => WELCOME_CHUNK.test(r.url)), [], 'no welcome on a returning start');
  });

  test('a first run asks for the welcome\'s code before the backend has answered whether it is one', { timeout: CASE_TIMEOUT }, async (t) => {
    const fresh = await Bridge.start({ root: UI_ROOT });
    t.after(() => fresh.stop());
    const order = [];
    const { page, errors } = await openApp(t, fresh, {
      load: 'no',
      beforeLoad: (p) => {
        p.on('request', (r) => {
          if (WELCOME_CHUNK.test(r.url())) order.push('welcome asked');
        });
        p.on('requestfinished', (r) => {
          if (r.method() === 'POST' && r.url().startsWith(`${fresh.api}/invoke`) && /"onboarding_completed"/.test(r.postData() ?? '')) {
            order.push('backend answered');
          }
        });
      },
    });
    await page.goto(`${fresh.api}/`);
    await page.getByRole('heading', { name: 'Hi, I\'m Quorvel.' }).waitFor();
    await until(() => page.locator('#boot-splash').count(), 0, 'the splash to go');
    assert.deepEqual(order, ['welcome asked', 'backend answered']);
    assert.deepEqual(errors, []);
  });
});

describe('Insights', () => {
  test('shows its head and tiles while the chart module is held back, then the chart', { timeout: CASE_TIMEOUT }, async (t) => {
    let release;
    const held = new Promise((resolve) => { release = resolve; });
    const { page, errors } = await openApp(t, bridge, {
      ready: (p) => p.getByTestId('page-dashboard'),
      beforeLoad: async (p) => {
        await p.context().route(/\/assets\/MonthChart-[^/]+\.js$/, async (route) => {
          await withTimeout(held, 20_000, 'the test to release the chart module');
          await route.continue();
        });
      },
    });
    t.after(() => release());

    await page.locator('aside.sidebar').getByRole('button', { name: 'Insights', exact: true }).click();
    const insights = page.getByTestId('page-insights');
    await insights.getByText('Your time, gently surfaced.').waitFor();
    await insights.getByTestId('insights-average').waitFor();
    await insights.getByRole('region', { name: 'Top apps today' }).waitFor();
    // The chart's module is still held back: its placeholder stands in, at the chart's height.
    assert.equal(await insights.getByTestId('chart-placeholder').count(), 1);
    const boxBefore = await insights.locator('.insights-month__chart').boundingBox();
    // The year's cells do not wait for the chart.
    await until(() => insights.locator('rect[class^="heatmap-cell-l"]').count(), 365, 'the year\'s cells');

    release();
    await insights.locator('.insights-month__chart svg').first().waitFor();
    assert.equal(await insights.getByTestId('chart-placeholder').count(), 0);
    const boxAfter = await insights.locator('.insights-month__chart').boundingBox();
    assert.equal(boxAfter.height, boxBefore.height, 'the chart takes the placeholder\'s place without a jump');
    assert.deepEqual(errors, []);
  });
});
