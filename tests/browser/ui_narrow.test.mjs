// The interface in a narrow window (half of a 1280 screen, as a tiling desktop gives it) and
// at a common size, in a real Chromium against the real backend on a seeded database: every
// page and the dialogs measured by geometry, and the tooltips against the dialogs and the
// menu that their elements open.
//
//   QUORVEL_TEST_BRIDGE=<build>/src/quorvel_test_bridge QUORVEL_UI_ROOT=<build>/src/ui-dist \
//     node --test ui_narrow.test.mjs
// Screenshots go to $QUORVEL_SHOTS when set.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { daysAgo, insertFocusProfile, openApp, shoot, startApp } from './harness.mjs';

const CASE_TIMEOUT = 120_000;
const TODAY = daysAgo(0);
const NOW_ISO = new Date().toISOString();

const NARROW = { width: 640, height: 600 };
const COMMON = { width: 1280, height: 800 };

// A day with rows on every list: programs with and without a limit, sites (one blocked), a
// schedule and a focus profile with long names.
async function seededBackend(t) {
  const bridge = await startApp({ t, settings: { user_name: 'Ada' } });
  bridge.sql(`
    INSERT INTO foreground_usage (bundle_id, display_name, date, seconds) VALUES
      ('/usr/share/code/code', 'Visual Studio Code', '${TODAY}', 5400),
      ('/usr/lib/slack/slack', 'Slack', '${TODAY}', 1800),
      ('/usr/bin/libreoffice-writer-with-a-long-name', 'LibreOffice Writer with a long name', '${TODAY}', 900),
      ('/usr/share/code/code', 'Visual Studio Code', '${daysAgo(1)}', 4000),
      ('/usr/lib/slack/slack', 'Slack', '${daysAgo(2)}', 2500);
    INSERT INTO apps (bundle_id, display_name, category, daily_limit_minutes, block_mode, block_days_of_week) VALUES
      ('/usr/share/code/code', 'Visual Studio Code', 'work', 120, 'soft', 31);
    INSERT INTO site_time (date, domain, seconds, last_seen_at) VALUES
      ('${TODAY}', 'youtube.com', 1200, '${NOW_ISO}'),
      ('${TODAY}', 'a-rather-long-subdomain.news.example.org', 600, '${NOW_ISO}');`);
  await bridge.invoke('add_blocked_website', { domain: 'reddit.com' });
  const app = (await bridge.invoke('list_apps')).find((a) => a.display_name === 'Slack');
  await bridge.invoke('insert_schedule', {
    name: 'Deep work in the mornings before lunch', enabled: true, daysOfWeek: 31, startMinutes: 540,
    endMinutes: 720, appIdsJson: JSON.stringify(app ? [app.id] : []), startDate: null, endDate: null,
  });
  await insertFocusProfile(bridge, {
    name: 'Writing the quarterly report', description: 'Long stretches, no chat', mode: 'custom',
    durationMinutes: 50, breakMinutes: 10, cycles: 3, blockedSitesJson: '["reddit.com"]', applyBlocks: true,
  });
  return bridge;
}

const sidebar = (page) => page.locator('aside.sidebar');

async function goTo(page, nav) {
  const aside = sidebar(page);
  if (nav === 'Profile') await aside.getByRole('button', { name: /^(Ada|Account)$|Quorvel user/ }).click();
  else await aside.getByRole('button', { name: nav, exact: true }).click();
  const id = { Today: 'dashboard', Settings: 'settings', Profile: 'profile' }[nav] ?? nav.toLowerCase();
  const root = page.getByTestId(`page-${id}`);
  await root.waitFor({ state: 'visible' });
  return root;
}

// What is wrong with the layout inside `root` (a page or a dialog), as lines a reader can act
// on: the window, or any box in or around `root`, wider inside than it shows (its content cut
// off or scrolling sideways; a text cut short with an ellipsis is meant); a control outside the
// window's width, cut by a box that clips it, or not the thing drawn at its own centre once
// scrolled to the middle of its scroller; two texts or icons drawn over each other.
function layoutFaults(root) {
  return root.evaluate((top) => {
    const faults = [];
    const label = (el) => (el.getAttribute('aria-label') || el.textContent || el.getAttribute('title') ||
      el.getAttribute('placeholder') || '').replace(/\s+/g, ' ').trim().slice(0, 40);
    const name = (el) => `${el.tagName.toLowerCase()}.${String(el.className?.baseVal ?? el.className).split(' ')[0]} "${label(el)}"`;
    const shown = (el) => {
      const rect = el.getBoundingClientRect();
      if (rect.width < 2 || rect.height < 2) return false;
      for (let e = el; e; e = e.parentElement) {
        const s = getComputedStyle(e);
        if (s.visibility === 'hidden' || s.display === 'none' || Number(s.opacity) === 0) return false;
      }
      return true;
    };
    const doc = document.documentElement;
    if (doc.scrollWidth > doc.clientWidth) faults.push(`the window scrolls sideways: ${doc.scrollWidth} > ${doc.clientWidth}`);
    const around = [];
    for (let box = top.parentElement; box && box !== document.body; box = box.parentElement) around.push(box);
    for (const box of [...around, top, ...top.querySelectorAll('*')]) {
      if (box instanceof SVGElement) continue;
      const style = getComputedStyle(box);
      if (style.overflowX === 'visible' || style.textOverflow === 'ellipsis') continue;
      if (box.scrollWidth > box.clientWidth + 1 && shown(box)) {
        faults.push(`${name(box)} is ${box.scrollWidth} px wide inside ${box.clientWidth}`);
      }
    }
    const controls = [...top.querySelectorAll('button, input, select, textarea, a[href], [role="switch"], [role="slider"]')]
      .filter(shown);
    for (const el of controls) {
      el.scrollIntoView({ block: 'center', inline: 'nearest' });
      const rect = el.getBoundingClientRect();
      if (rect.left < -0.5 || rect.right > innerWidth + 0.5) {
        faults.push(`${name(el)} runs past the window: ${Math.round(rect.left)}..${Math.round(rect.right)} of ${innerWidth}`);
        continue;
      }
      let clipped = null;
      for (let box = el.parentElement; box && box !== document.body; box = box.parentElement) {
        const style = getComputedStyle(box);
        if (style.overflowX === 'visible') continue;
        const outer = box.getBoundingClientRect();
        if (rect.left < outer.left - 0.5 || rect.right > outer.right + 0.5) {
          clipped = name(box);
          break;
        }
      }
      if (clipped) {
        faults.push(`${name(el)} is cut by ${clipped}`);
        continue;
      }
      const x = Math.min(Math.max(rect.left + rect.width / 2, 0), innerWidth - 1);
      const y = Math.min(Math.max(rect.top + rect.height / 2, 0), innerHeight - 1);
      const hit = document.elementFromPoint(x, y);
      const mine = hit && (el === hit || el.contains(hit) || (hit.tagName === 'LABEL' && hit.contains(el)) ||
        (el.id && hit.closest(`label[for="${CSS.escape(el.id)}"]`)));
      if (!mine) faults.push(`${name(el)} is covered at its centre by ${hit ? name(hit) : 'nothing'}`);
    }
    for (let box = top; box; box = box.parentElement) if (box.scrollTop) box.scrollTop = 0;

    // What is drawn: each run of text (its lines' boxes) and each icon or picture, as far as
    // the boxes around it that clip let it show (a text cut short shows only up to its ellipsis).
    const marks = [];
    const visiblePart = (el, r) => {
      let { left, top: y0, right, bottom } = r;
      for (let box = el; box && box !== document.body; box = box.parentElement) {
        if (getComputedStyle(box).overflowX === 'visible') continue;
        const outer = box.getBoundingClientRect();
        left = Math.max(left, outer.left);
        right = Math.min(right, outer.right);
        y0 = Math.max(y0, outer.top);
        bottom = Math.min(bottom, outer.bottom);
      }
      return { left, top: y0, right, bottom, width: right - left, height: bottom - y0 };
    };
    const mark = (el, r) => {
      const part = visiblePart(el, r);
      if (part.width > 1 && part.height > 1) marks.push({ el, r: part });
    };
    const walker = document.createTreeWalker(top, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      if (!node.nodeValue.trim() || !node.parentElement || !shown(node.parentElement)) continue;
      const range = document.createRange();
      range.selectNodeContents(node);
      for (const r of range.getClientRects()) mark(node.parentElement, r);
    }
    for (const el of top.querySelectorAll('svg, img')) {
      if (el.parentElement?.closest('svg') || !shown(el)) continue;
      mark(el, el.getBoundingClientRect());
    }
    const seen = new Set();
    for (let i = 0; i < marks.length; i++) {
      for (let j = i + 1; j < marks.length; j++) {
        const a = marks[i], b = marks[j];
        if (a.el === b.el || a.el.contains(b.el) || b.el.contains(a.el)) continue;
        const w = Math.min(a.r.right, b.r.right) - Math.max(a.r.left, b.r.left);
        const h = Math.min(a.r.bottom, b.r.bottom) - Math.max(a.r.top, b.r.top);
        if (w <= 2 || h <= 2) continue;
        const line = `${name(a.el)} and ${name(b.el)} are drawn over each other`;
        if (!seen.has(line)) faults.push(line);
        seen.add(line);
      }
    }
    return faults;
  });
}

// Shown tooltips: drawn, and where they stand.
const tooltips = (page) => page.evaluate(() =>
  [...document.querySelectorAll('[role="tooltip"]')]
    .filter((el) => {
      const s = getComputedStyle(el);
      const r = el.getBoundingClientRect();
      return s.display !== 'none' && s.visibility !== 'hidden' && Number(s.opacity) > 0 && r.width > 0 && r.height > 0;
    })
    .map((el) => {
      const r = el.getBoundingClientRect();
      return { text: el.textContent, left: r.left, top: r.top, right: r.right, bottom: r.bottom };
    }));

const box = async (locator) => {
  const r = await locator.boundingBox();
  assert.ok(r, 'the element is laid out');
  return { left: r.x, top: r.y, right: r.x + r.width, bottom: r.y + r.height };
};
const meets = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;

const PAGES = ['Today', 'Apps', 'Websites', 'Schedule', 'Insights', 'Profile', 'Settings'];

for (const [size, viewport] of [['narrow', NARROW], ['common', COMMON]]) {
  describe(`at ${viewport.width} x ${viewport.height}`, () => {
    test('every page shows all of itself: nothing cut off, covered or scrolling sideways', { timeout: CASE_TIMEOUT }, async (t) => {
      const bridge = await seededBackend(t);
      const { page, errors } = await openApp(t, bridge, { viewport });
      const faults = {};
      for (const nav of PAGES) {
        const root = await goTo(page, nav);
        if (nav === 'Settings') {
          for (const section of ['Focus profiles', 'Context rules']) {
            const head = root.getByRole('button', { name: new RegExp(`^${section}`) });
            if ((await head.getAttribute('aria-expanded')) !== 'true') await head.click();
          }
          await root.getByRole('button', { name: 'New rule' }).waitFor();
        }
        // The cards rise in; measure them at rest.
        await page.waitForTimeout(400);
        await shoot(page, `narrow_${size}_${nav.toLowerCase()}`);
        const found = await layoutFaults(root);
        if (found.length) faults[nav] = found;
      }
      // The sidebar and its rail hold at this size too.
      const found = await layoutFaults(sidebar(page));
      if (found.length) faults.sidebar = found;
      assert.deepEqual(faults, {});
      assert.deepEqual(errors, []);
    });

    test('the dialogs fit the window and show all of themselves', { timeout: CASE_TIMEOUT }, async (t) => {
      const bridge = await seededBackend(t);
      const { page, errors } = await openApp(t, bridge, { viewport });
      const DIALOGS = [
        ['Today', (root) => root.getByRole('button', { name: 'Set a limit on Slack' }), 'Set a limit on Slack'],
        ['Apps', (root) => root.getByTitle('Edit the limit on Visual Studio Code'), 'Edit limit · Visual Studio Code'],
        ['Apps', (root) => root.getByRole('button', { name: 'Add app' }), 'Add an app'],
        ['Websites', (root) => root.getByRole('button', { name: 'Block a site' }), 'Block a site'],
        ['Schedule', (root) => root.getByRole('button', { name: 'Add a new schedule' }), 'New schedule'],
        ['Settings', (root) => root.getByRole('button', { name: 'New profile' }), 'New focus profile'],
        ['Settings', (root) => root.getByRole('button', { name: 'New rule' }), 'New context rule'],
      ];
      const faults = {};
      for (const [nav, opener, title] of DIALOGS) {
        const root = await goTo(page, nav);
        if (nav === 'Settings') {
          for (const section of ['Focus profiles', 'Context rules']) {
            const head = root.getByRole('button', { name: new RegExp(`^${section}`) });
            if ((await head.getAttribute('aria-expanded')) !== 'true') await head.click();
          }
        }
        await opener(root).first().click();
        const dialog = page.getByRole('dialog', { name: title });
        await dialog.waitFor();
        await page.waitForTimeout(300);
        await shoot(page, `narrow_${size}_dialog_${title.replace(/\W+/g, '_').toLowerCase()}`);
        const rect = await box(dialog);
        const found = await layoutFaults(dialog);
        if (rect.left < 0 || rect.right > viewport.width) found.push(`the dialog stands at ${rect.left}..${rect.right}`);
        if (found.length) faults[title] = found;
        await page.keyboard.press('Escape');
        await dialog.waitFor({ state: 'detached' });
      }
      assert.deepEqual(faults, {});
      assert.deepEqual(errors, []);
    });
  });
}

describe('tooltips at 640 x 600', () => {
  // Each: the page, the element whose tooltip shows, what it opens, and that layer's box.
  const CASES = [
    {
      what: 'a Today row\'s limit button, then the limit dialog it opens',
      nav: 'Today',
      trigger: (page) => page.getByTestId('page-dashboard').getByRole('button', { name: 'Set a limit on Slack' }),
      opened: (page) => page.getByRole('dialog', { name: 'Set a limit on Slack' }),
    },
    {
      what: 'an Apps row\'s limit pill, then the limit dialog it opens',
      nav: 'Apps',
      trigger: (page) => page.getByTestId('page-apps').getByTitle('No time limit on Slack. Click to set one.'),
      opened: (page) => page.getByRole('dialog', { name: 'Set a limit on Slack' }),
    },
    {
      what: 'the sidebar\'s menu button, then its menu',
      nav: 'Today',
      trigger: (page) => sidebar(page).getByRole('button', { name: 'Menu' }),
      opened: (page) => page.getByRole('menu', { name: 'Quorvel' }),
    },
  ];

  for (const { what, nav, trigger, opened } of CASES) {
    test(what, { timeout: CASE_TIMEOUT }, async (t) => {
      const bridge = await seededBackend(t);
      const { page, errors } = await openApp(t, bridge, { viewport: NARROW });
      await goTo(page, nav);
      // Held by its element itself: a hovered element's title is put aside while it is shown.
      const found = trigger(page).first();
      await found.waitFor();
      const target = await found.elementHandle();
      const title = await target.getAttribute('title');
      assert.ok(title, 'the element carries a tooltip');
      const targetBox = await box(target);
      await target.hover();
      let shown = [];
      for (let i = 0; i < 80 && shown.length === 0; i++) {
        await page.waitForTimeout(50);
        shown = await tooltips(page);
      }
      assert.deepEqual(shown.map((tip) => tip.text), [title], 'the tooltip shows while the pointer rests on the element');
      const tip = shown[0];
      assert.ok(tip.left >= 0 && tip.right <= NARROW.width && tip.top >= 0 && tip.bottom <= NARROW.height,
        `the tooltip stands inside the window: ${JSON.stringify(tip)}`);
      assert.ok(!meets(tip, targetBox), 'the tooltip leaves its element in sight');
      await shoot(page, `narrow_tooltip_${what.split(" ")[1].replace(/\W/g, "")}_shown`);

      await target.click();
      const layer = opened(page);
      await layer.waitFor();
      await page.waitForTimeout(700);
      await shoot(page, `narrow_tooltip_${what.split(" ")[1].replace(/\W/g, "")}_opened`);
      const layerBox = await box(layer);
      const over = (await tooltips(page)).filter((t2) => meets(t2, layerBox));
      assert.deepEqual(over, [], 'no tooltip over what its element opened');
      // Every item of the menu or dialog is the thing drawn at its own centre.
      const covered = await layer.evaluate((top) =>
        [...top.querySelectorAll('button, input, [role="menuitem"]')].filter((el) => {
          const r = el.getBoundingClientRect();
          if (r.width < 2 || r.height < 2) return false;
          const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
          return !(hit && (hit === el || el.contains(hit) || (hit.tagName === 'LABEL' && hit.contains(el))));
        }).map((el) => el.textContent.trim() || el.getAttribute('aria-label')));
      assert.deepEqual(covered, []);
      // Resting on the opened layer a while brings no tooltip of the page back over it.
      await page.mouse.move(layerBox.left + 12, layerBox.top + 12);
      await page.waitForTimeout(1200);
      assert.deepEqual((await tooltips(page)).filter((t2) => meets(t2, layerBox) && t2.text === title), []);
      assert.deepEqual(errors, []);
    });
  }
});
