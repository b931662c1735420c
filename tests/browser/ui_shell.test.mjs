// The web interface's frame in a real Chromium against the real backend: the
// built page served by quorvel_test_bridge, whose injected script gives the
// page the same road to the dispatcher the desktop window gives it.
//
//   QUORVEL_TEST_BRIDGE=<build>/src/quorvel_test_bridge QUORVEL_UI_ROOT=<build>/src/ui-dist \
//     node --test ui_shell.test.mjs
// Screenshots of every page in both themes go to $QUORVEL_SHOTS when set.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { loadApp, openApp, shoot, startApp, until } from './harness.mjs';

const CASE_TIMEOUT = 60_000;

const PAGES = [
  { id: 'dashboard', nav: 'Today', crumb: 'Today' },
  { id: 'apps', nav: 'Apps', crumb: 'Apps' },
  { id: 'schedule', nav: 'Schedule', crumb: 'Schedule' },
  { id: 'websites', nav: 'Websites', crumb: 'Websites' },
  { id: 'insights', nav: 'Insights', crumb: 'Insights' },
  { id: 'settings', nav: 'Settings', crumb: 'Settings' },
];

let bridge;

before(async () => {
  // A user past the first run, so nothing stands in front of the pages.
  bridge = await startApp({ settings: { user_name: 'Ada' } });
});

after(async () => {
  await bridge?.stop();
});

// A fresh browser profile per test, the app not loaded yet. `classes` records
// every class the document element ever had, from before the boot page's first script.
function open(t, { reducedMotion = 'reduce' } = {}) {
  return openApp(t, bridge, {
    viewport: { width: 1280, height: 820 },
    reducedMotion,
    initScript: () => {
      window.__classes = [];
      const seen = () => {
        const c = document.documentElement?.className ?? '';
        if (c && window.__classes[window.__classes.length - 1] !== c) window.__classes.push(c);
      };
      new MutationObserver(seen).observe(document, { attributes: true, subtree: true, attributeFilter: ['class'] });
    },
    load: 'no',
  });
}

const boot = (page) =>
  loadApp(page, bridge, { ready: (p) => p.getByRole('navigation').or(p.locator('aside.sidebar')).first() });

const crumb = async (page) => (await page.getByLabel('Breadcrumb').innerText()).replace(/\s+/g, '');
const sidebarWidth = (page) => page.locator('aside.sidebar').evaluate((el) => Math.round(el.getBoundingClientRect().width));

const shot = (page, name) => shoot(page, `ui_${name}`);

describe('boot and theme', () => {
  test('boots in the stored theme, and from the second start without a flash of the other', { timeout: CASE_TIMEOUT }, async (t) => {
    await bridge.invoke('set_setting', { key: 'theme', value: 'light' });
    t.after(() => bridge.invoke('set_setting', { key: 'theme', value: 'dark' }));
    const { page, errors } = await open(t);
    await boot(page);
    // The first start knows nothing yet: the boot page guesses dark, the backend says light.
    assert.deepEqual(await page.evaluate(() => window.__classes), ['dark', 'light']);
    assert.equal(await page.evaluate(() => localStorage.getItem('quorvel.theme')), 'light');
    assert.equal(await page.evaluate(() => getComputedStyle(document.body).backgroundColor), 'rgb(232, 223, 203)');

    await page.reload();
    await boot(page);
    assert.deepEqual(await page.evaluate(() => window.__classes), ['light']);
    assert.deepEqual(errors, []);
  });

  test('an unknown stored theme boots dark and is written back as dark', { timeout: CASE_TIMEOUT }, async (t) => {
    await bridge.invoke('set_setting', { key: 'theme', value: 'sepia' });
    t.after(() => bridge.invoke('set_setting', { key: 'theme', value: 'dark' }));
    const { page } = await open(t);
    await boot(page);
    assert.deepEqual(await page.evaluate(() => window.__classes), ['dark']);
    assert.equal(await page.evaluate(() => localStorage.getItem('quorvel.theme')), 'dark');
  });
});

describe('navigation', () => {
  for (const theme of ['dark', 'light']) {
    test(`every page shows with no uncaught error (${theme})`, { timeout: CASE_TIMEOUT }, async (t) => {
      await bridge.invoke('set_setting', { key: 'theme', value: theme });
      t.after(() => bridge.invoke('set_setting', { key: 'theme', value: 'dark' }));
      const { page, errors } = await open(t, { reducedMotion: 'no-preference' });
      await boot(page);
      assert.equal(await crumb(page), 'Quorvel/Today');
      for (const { id, nav, crumb: label } of PAGES) {
        await page.locator('aside.sidebar').getByRole('button', { name: nav, exact: true }).click();
        await page.getByTestId(`page-${id}`).waitFor({ state: 'visible' });
        assert.equal(await crumb(page), `Quorvel/${label}`);
        await until(() => page.getByTestId(`page-${id}`).evaluate((el) => {
          const layer = el.closest('[aria-hidden]');
          return layer ? layer.getAttribute('aria-hidden') : 'false';
        }), 'false', `the ${id} layer to be shown`);
        await page.waitForTimeout(300);  // the layer's fade
        await shot(page, `${id}_${theme}`);
      }
      // The user button leads to the profile.
      await page.locator('aside.sidebar').getByRole('button', { name: /Ada/ }).click();
      await page.getByTestId('page-profile').waitFor({ state: 'visible' });
      assert.equal(await crumb(page), 'Quorvel/Profile');
      await page.waitForTimeout(300);
      await shot(page, `profile_${theme}`);
      // Pages visited stay mounted.
      for (const { id } of PAGES) assert.equal(await page.getByTestId(`page-${id}`).count(), 1, id);
      assert.deepEqual(errors, []);
    });
  }
});

describe('shortcuts', () => {
  test('Ctrl+B collapses the sidebar and the state survives a reload; Ctrl+/ lists the shortcuts', { timeout: CASE_TIMEOUT }, async (t) => {
    const { page, errors } = await open(t);
    await boot(page);
    assert.equal(await sidebarWidth(page), 220);
    await page.keyboard.press('Control+b');
    await until(() => sidebarWidth(page), 64, 'the sidebar to collapse');
    assert.equal(await page.evaluate(() => localStorage.getItem('quorvel:sidebar-collapsed')), 'true');
    await page.reload();
    await boot(page);
    assert.equal(await sidebarWidth(page), 64);
    await page.locator('aside.sidebar').getByRole('button', { name: 'Expand sidebar' }).click();
    await until(() => sidebarWidth(page), 220, 'the sidebar to expand');

    await page.keyboard.press('Control+/');
    const dialog = page.getByRole('dialog');
    await dialog.getByText('Keyboard shortcuts').waitFor();
    for (const label of ['Start focus session', 'Collapse the sidebar', 'Show this help', 'Close modal / end focus session']) {
      await dialog.getByText(label, { exact: true }).waitFor();
    }
    await shot(page, 'shortcuts_dark');
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
    assert.deepEqual(errors, []);
  });
});

describe('quitting', () => {
  const quits = (sent) => sent.filter((c) => c.cmd === 'quit_app').length;
  // Whether the dialog is what a click at its centre would reach: nothing stands over it.
  const onTop = (dialog) =>
    dialog.evaluate((el) => {
      const r = el.getBoundingClientRect();
      return el.contains(document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2));
    });

  test('the sidebar menu and Ctrl+Q ask first, and only a confirmation quits', { timeout: CASE_TIMEOUT }, async (t) => {
    const { page, errors, sent } = await open(t);
    await boot(page);
    const menuButton = page.locator('aside.sidebar').getByRole('button', { name: 'Menu' });
    const menu = page.getByRole('menu', { name: 'Quorvel' });
    await menuButton.click();
    const items = await menu.getByRole('menuitem').evaluateAll((els) =>
      els.map((el) => [...el.querySelectorAll('span')].map((span) => span.textContent)),
    );
    assert.deepEqual(items, [
      ['Keyboard shortcuts', 'Ctrl+/'],
      ['Quit Quorvel…', 'Ctrl+Q'],
    ]);
    await shot(page, 'sidebar_menu');
    await page.keyboard.press('Escape');
    await menu.waitFor({ state: 'detached' });
    assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('aria-label')), 'Menu');

    await menuButton.click();
    await menu.getByRole('menuitem', { name: /Quit Quorvel/ }).click();
    const dialog = page.getByRole('dialog', { name: 'Quit Quorvel?' });
    await dialog.waitFor();
    assert.equal(await onTop(dialog), true);
    await shot(page, 'quit_dialog');
    await dialog.getByRole('button', { name: 'Keep running' }).click();
    await dialog.waitFor({ state: 'detached' });

    // Collapsed, the menu still opens whole beside the narrow sidebar.
    await page.keyboard.press('Control+b');
    await until(() => sidebarWidth(page), 64, 'the sidebar to collapse');
    await menuButton.click();
    const box = await menu.boundingBox();
    assert.ok(box.width > 64, `the menu is ${box.width} px wide`);
    assert.equal(await onTop(menu), true);
    await shot(page, 'sidebar_menu_collapsed');
    await page.keyboard.press('Escape');
    await page.keyboard.press('Control+b');

    await page.keyboard.press('Control+q');
    await dialog.waitFor();
    assert.equal(quits(sent), 0);
    await page.getByTestId('quit-confirm').click();
    await until(() => quits(sent), 1, 'quit_app to be sent');
    // The test backend has no loop to end: the page stays, the dialog steps aside.
    await dialog.waitFor({ state: 'detached' });
    await until(() => bridge.log.includes('[quit] asked from the window'), true, 'the backend to log the quit');
    assert.equal(quits(sent), 1);
    assert.deepEqual(errors, []);
  });

  test('Ctrl+Q asks above a focus session and above the welcome', { timeout: CASE_TIMEOUT }, async (t) => {
    const { page, errors, sent } = await open(t);
    await boot(page);
    await page.keyboard.press('Control+f');
    await page.getByRole('button', { name: 'Pause' }).waitFor();
    // The backend holds the session past this page: the next case starts with none.
    t.after(() => bridge.invoke('end_focus_block'));
    await page.keyboard.press('Control+q');
    const dialog = page.getByRole('dialog', { name: 'Quit Quorvel?' });
    await dialog.waitFor();
    assert.equal(await onTop(dialog), true);
    // The dialog takes Escape: the session goes on.
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
    await page.getByRole('button', { name: 'Pause' }).waitFor();

    await bridge.invoke('set_setting', { key: 'onboarding_completed', value: 'false' });
    t.after(() => bridge.invoke('set_setting', { key: 'onboarding_completed', value: 'true' }));
    const welcome = await open(t);
    await loadApp(welcome.page, bridge, { ready: (p) => p.getByText("Hi, I'm Quorvel.") });
    await welcome.page.keyboard.press('Control+q');
    const overWelcome = welcome.page.getByRole('dialog', { name: 'Quit Quorvel?' });
    await overWelcome.waitFor();
    assert.equal(await onTop(overWelcome), true);
    assert.equal(quits(sent) + quits(welcome.sent), 0);
    assert.deepEqual([...errors, ...welcome.errors], []);
  });
});

describe('focus session', () => {
  test('a plain session started, paused and stopped leaves its row', { timeout: CASE_TIMEOUT }, async (t) => {
    const rowsBefore = (await bridge.invoke('list_focus_sessions')).length;
    const { page, errors } = await open(t);
    await boot(page);
    await page.getByRole('button', { name: 'Start 25-minute focus' }).click();
    await page.getByRole('button', { name: 'Pause' }).click();
    await page.getByRole('button', { name: 'Resume' }).waitFor();
    await shot(page, 'focus_paused');
    // Under two minutes the overlay asks before it ends.
    await page.getByRole('button', { name: 'End session' }).click();
    await page.getByRole('button', { name: 'End it' }).click();
    await page.locator('aside.sidebar').waitFor();
    const sessions = await until(async () => {
      const all = await bridge.invoke('list_focus_sessions');
      return all.length === rowsBefore + 1 && all.some((s) => s.ended_at) ? 'row' : 'none';
    }, 'row', 'the session row to be completed', 10_000).then(() => bridge.invoke('list_focus_sessions'));
    const row = sessions.find((s) => s.ended_at);
    assert.equal(row.session_type, '25 min');
    assert.equal(row.completed, false);
    assert.ok(row.duration_seconds >= 0 && row.duration_seconds < 60, `duration ${row.duration_seconds}`);
    assert.deepEqual(errors, []);
  });

  test('Ctrl+F starts a session and the tray pauses it', { timeout: CASE_TIMEOUT }, async (t) => {
    const { page, errors } = await open(t);
    await boot(page);
    await page.keyboard.press('Control+f');
    await page.getByRole('button', { name: 'Pause' }).waitFor();
    await bridge.emit('quorvel://pause-focus-from-tray');
    await page.getByRole('button', { name: 'Resume' }).waitFor();
    await page.keyboard.press('Escape');
    await page.getByRole('button', { name: 'End it' }).click();
    await page.locator('aside.sidebar').waitFor();
    assert.deepEqual(errors, []);
  });
});
