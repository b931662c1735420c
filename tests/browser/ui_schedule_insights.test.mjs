// The Schedule and Insights pages and the focus-profile and context-rule
// editors in a real Chromium against the real backend on seeded databases.
//
//   QUORVEL_TEST_BRIDGE=<build>/src/quorvel_test_bridge QUORVEL_UI_ROOT=<build>/src/ui-dist \
//     node --test ui_schedule_insights.test.mjs
// Screenshots go to $QUORVEL_SHOTS when set; the time from clicking Insights
// to its chart painted on two years of usage is printed.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';

import { daysAgo, insertFocusProfile, openApp, shoot, startApp, toast, until } from './harness.mjs';

const CASE_TIMEOUT = 60_000;

// A fresh backend per test, past the first run.
const backend = (t) => startApp({ t });

async function open(t, bridge, nav) {
  const opened = await openApp(t, bridge);
  if (nav) await opened.page.locator('aside.sidebar').getByRole('button', { name: nav, exact: true }).click();
  return opened;
}

// Installed programs come from desktop entries in the backend's own data folder (Ninja is not
// tracked; the entry for Slack stands for the tracked app); the system's folder is empty so
// the machine's own programs stay out.
function writeScheduleDesktopEntries(dir) {
  const apps = path.join(dir, 'home', '.local', 'share', 'applications');
  mkdirSync(apps, { recursive: true });
  mkdirSync(path.join(dir, 'system-share'), { recursive: true });
  for (const [id, name, exec] of [
    ['ninja', 'Ninja', '/usr/bin/ninja'],
    ['com.slack.Slack', 'Slack', '/usr/lib/slack/slack %U'],
  ]) {
    writeFileSync(path.join(apps, `${id}.desktop`), `[Desktop Entry]\nType=Application\nName=${name}\nExec=${exec}\n`);
  }
}

describe('Schedule', () => {
  test('a schedule created (with an installed program tracked on save), switched (a failed switch rolls back), edited and deleted', { timeout: CASE_TIMEOUT }, async (t) => {
    const bridge = await startApp({ t, prepare: writeScheduleDesktopEntries });
    const slack = await bridge.invoke('add_manual_app', { bundleId: '/usr/lib/slack/slack', displayName: 'Slack' });
    await bridge.invoke('add_manual_app', { bundleId: '/usr/bin/discord', displayName: 'Discord' });
    const { page, errors } = await open(t, bridge, 'Schedule');
    const schedule = page.getByTestId('page-schedule');
    await schedule.getByText('No schedules yet').first().waitFor();

    await schedule.getByRole('button', { name: 'Add a new schedule' }).click();
    const dialog = page.getByRole('dialog', { name: 'New schedule' });
    await dialog.getByPlaceholder('e.g. Deep work').fill('Deep work');
    await dialog.getByRole('button', { name: 'Add apps' }).click();
    // The tracked apps and the installed one, Slack once: the search counts them.
    const list = dialog.getByRole('list', { name: 'Apps' });
    assert.deepEqual(await list.getByRole('button').allTextContents(), ['Discord', 'Ninja', 'Slack']);
    await list.getByRole('button', { name: 'Slack' }).click();
    const search = dialog.getByRole('searchbox', { name: 'Search apps' });
    assert.equal(await search.getAttribute('placeholder'), 'Search 3 apps…');
    await search.fill('nin');
    await until(() => list.getByRole('button').count(), 1, 'the search to leave Ninja alone');
    // From the search, Tab reaches the list and Space picks.
    await search.press('Tab');
    await page.keyboard.press('Space');
    await until(() => list.getByRole('button', { name: 'Ninja' }).getAttribute('aria-pressed'), 'true', 'Ninja to be picked');
    await search.fill('');
    await shoot(page, 'schedule_new_dialog_picker');
    await dialog.getByRole('button', { name: 'Done' }).click();
    assert.equal(await dialog.getByRole('button', { name: 'Remove Ninja' }).count(), 1);
    await shoot(page, 'schedule_new_dialog');
    await dialog.getByRole('button', { name: 'Create schedule' }).click();
    await dialog.waitFor({ state: 'detached' });
    const ninja = (await bridge.invoke('list_apps')).find((a) => a.bundle_id === '/usr/bin/ninja');
    assert.ok(ninja, 'Ninja is tracked now');
    const [stored] = await bridge.invoke('list_schedules');
    assert.equal(stored.name, 'Deep work');
    assert.equal(stored.days_of_week, 31);
    assert.equal(stored.start_minutes, 540);
    assert.equal(stored.end_minutes, 1020);
    assert.deepEqual(JSON.parse(stored.app_ids_json), [slack.id, ninja.id]);
    await schedule.getByText('Blocks Slack and Ninja').waitFor();
    await schedule.getByText('This week').waitFor();

    // The switch reaches the database; then a database that refuses puts it back.
    const toggle = schedule.getByRole('switch', { name: 'Deep work schedule' });
    await toggle.click();
    await until(async () => (await bridge.invoke('list_schedules'))[0].enabled, false, 'the schedule to be off');
    bridge.sql(`CREATE TRIGGER refuse_switch BEFORE UPDATE OF enabled ON schedules
      BEGIN SELECT RAISE(ABORT, 'switch refused by the test'); END;`);
    await toggle.click();
    await until(() => toggle.getAttribute('aria-checked'), 'false', 'the switch to roll back');
    assert.equal((await bridge.invoke('list_schedules'))[0].enabled, false);
    bridge.sql('DROP TRIGGER refuse_switch;');
    await shoot(page, 'schedule_page');

    await schedule.getByRole('button', { name: 'Edit Deep work' }).click();
    const edit = page.getByRole('dialog', { name: 'Edit “Deep work”' });
    // The page behind (the week's blocks carry tooltips) is out of reach everywhere: every
    // point of the window falls on the dialog or its backdrop, so none of its tooltips shows.
    await edit.waitFor();
    const reachable = await edit.evaluate((dialog) => {
      const layer = dialog.closest('.modal-backdrop') ?? dialog;
      const hits = [];
      for (let x = 4; x < innerWidth; x += 32) {
        for (let y = 4; y < innerHeight; y += 32) {
          const hit = document.elementFromPoint(x, y);
          if (hit && !layer.contains(hit)) hits.push(`${x},${y}: ${hit.getAttribute('title') ?? hit.className}`);
        }
      }
      return hits;
    });
    assert.deepEqual(reachable, []);
    await shoot(page, 'schedule_edit_dialog');
    await edit.getByRole('textbox').first().fill('Evening focus');
    await edit.getByRole('button', { name: 'Save changes' }).click();
    await edit.waitFor({ state: 'detached' });
    const edited = await bridge.invoke('list_schedules');
    assert.deepEqual(edited.map((s) => s.name), ['Evening focus']);
    assert.notEqual(edited[0].id, stored.id);
    assert.deepEqual(JSON.parse(edited[0].app_ids_json), [slack.id, ninja.id]);

    await schedule.getByRole('button', { name: 'Delete Evening focus' }).click();
    await page.getByRole('dialog', { name: 'Delete “Evening focus”?' }).getByRole('button', { name: 'Delete schedule' }).click();
    await schedule.getByText('No schedules yet').first().waitFor();
    assert.deepEqual(await bridge.invoke('list_schedules'), []);
    // The refused switch is logged by the page, as it says.
    assert.deepEqual(errors.filter((e) => !e.includes('[schedule] failed to update enabled:')), []);
  });
});

describe('Insights', () => {
  // Every day of the window: three programs, more on weekdays, one site.
  function seedDays(bridge, days) {
    const rows = [];
    for (let i = 0; i < days; i++) {
      const date = daysAgo(i);
      const weekday = new Date(`${date}T12:00:00`).getDay() % 6 !== 0;
      // From under an hour on weekends to over eight hours on some weekdays.
      const base = weekday ? 14_400 : 1200;
      rows.push(`('/usr/share/code/code', 'Visual Studio Code', '${date}', ${base + (i % 7) * 3000})`);
      rows.push(`('/usr/lib/slack/slack', 'Slack', '${date}', ${900 + (i % 5) * 120})`);
      rows.push(`('/usr/bin/spotify', 'Spotify', '${date}', ${(i % 3) * 600})`);
    }
    bridge.sql(`INSERT INTO foreground_usage (bundle_id, display_name, date, seconds) VALUES ${rows.join(',')};`);
  }

  test('a seeded year draws the chart and 365 heat-map cells', { timeout: CASE_TIMEOUT }, async (t) => {
    const bridge = await backend(t);
    seedDays(bridge, 365);
    const { page, errors } = await open(t, bridge, 'Insights');
    const insights = page.getByTestId('page-insights');
    await insights.locator('.recharts-surface').first().waitFor();
    await until(() => insights.locator('rect[class*="heatmap-cell-l"]').count(), 365, 'the year\'s cells');
    // Every level but the empty one shows up in a year like this.
    const levels = await insights.locator('rect[class*="heatmap-cell-l"]').evaluateAll((cells) =>
      [...new Set(cells.map((c) => [...c.classList].find((k) => k.startsWith('heatmap-cell-l'))))].sort());
    assert.ok(levels.length >= 3, `levels seen: ${levels}`);
    await shoot(page, 'insights_year');
    assert.deepEqual(errors, []);
  });

  test('two years of usage: from the click on Insights to the chart painted', { timeout: CASE_TIMEOUT }, async (t) => {
    const bridge = await backend(t);
    seedDays(bridge, 730);
    const { page, errors } = await open(t, bridge);
    await page.getByTestId('page-dashboard').waitFor();
    const started = Date.now();
    await page.locator('aside.sidebar').getByRole('button', { name: 'Insights', exact: true }).click();
    await page.getByTestId('page-insights').locator('.recharts-surface').first().waitFor();
    await until(() => page.getByTestId('page-insights').locator('rect[class*="heatmap-cell-l"]').count(), 365, 'the year\'s cells');
    const painted = await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => resolve(Date.now()))));
    console.log(`insights: ${painted - started} ms from the click to the chart and heat map painted (two years seeded)`);
    assert.deepEqual(errors, []);
  });
});

describe('focus profiles and context rules', () => {
  test('a profile and a rule created, edited, applied and deleted', { timeout: CASE_TIMEOUT }, async (t) => {
    const bridge = await backend(t);
    // A profile with block lists of its own: editing must keep them.
    const kept = await insertFocusProfile(bridge, {
      name: 'Study', mode: 'custom', durationMinutes: 50, breakMinutes: 10, cycles: 2,
      blockedAppIdsJson: '[7]', blockedSitesJson: '["reddit.com"]', applyBlocks: true,
    });
    const { page, errors } = await open(t, bridge, 'Settings');
    const settings = page.getByTestId('page-settings');
    await settings.getByRole('button', { name: /Focus profiles/ }).click();
    await settings.getByText('Study', { exact: true }).waitFor();

    await settings.getByRole('button', { name: 'New profile' }).click();
    const create = page.getByRole('dialog', { name: 'New focus profile' });
    await create.getByPlaceholder('Deep work, Writing, Study…').fill('Writing');
    await create.getByRole('button', { name: 'Create profile' }).click();
    await toast(page, 'Created "Writing"').waitFor();
    assert.ok((await bridge.invoke('list_focus_profiles')).some((p) => p.name === 'Writing' && p.duration_minutes === 25));

    await settings.getByRole('button', { name: 'Edit Study' }).click();
    const edit = page.getByRole('dialog', { name: 'Edit profile' });
    await edit.getByPlaceholder('Deep work, Writing, Study…').fill('Study hard');
    await edit.getByRole('button', { name: 'Save changes' }).click();
    await toast(page, 'Updated "Study hard"').waitFor();
    const study = (await bridge.invoke('list_focus_profiles')).find((p) => p.id === kept.id);
    assert.equal(study.name, 'Study hard');
    assert.equal(study.blocked_app_ids_json, '[7]');
    assert.equal(study.blocked_sites_json, '["reddit.com"]');

    await settings.getByRole('button', { name: /Context rules/ }).click();
    await settings.getByRole('button', { name: 'New rule' }).click();
    const rule = page.getByRole('dialog', { name: 'New context rule' });
    await rule.getByPlaceholder('Coding deep work').fill('Quiet news');
    await rule.getByLabel('Condition').selectOption('focus_mode_active');
    await rule.getByLabel('Action').selectOption('add_site_block');
    await rule.getByLabel('Domain').fill('News.Example.com');
    await shoot(page, 'rule_dialog');
    await rule.getByRole('button', { name: 'Create rule' }).click();
    await toast(page, 'Created "Quiet news"').waitFor();
    const [stored] = await bridge.invoke('list_context_rules');
    assert.deepEqual(stored.condition, { type: 'focus_mode_active' });
    assert.deepEqual(stored.action, { type: 'add_site_block', domain: 'news.example.com' });

    await settings.getByRole('button', { name: 'Edit Quiet news' }).click();
    const editRule = page.getByRole('dialog', { name: 'Edit context rule' });
    await editRule.getByPlaceholder('Coding deep work').fill('Quiet news while focused');
    await editRule.getByRole('button', { name: 'Save changes' }).click();
    await toast(page, 'Updated "Quiet news while focused"').waitFor();

    // No focus session runs, so nothing fires.
    await settings.getByRole('button', { name: 'Apply rules now' }).click();
    await toast(page, 'No rules fired — check the conditions against your current state.').waitFor();
    await settings.getByText('Last test (0 rules fired)').waitFor();
    await shoot(page, 'settings_editors');

    await settings.getByRole('button', { name: 'Delete Quiet news while focused' }).click();
    await toast(page, 'Deleted "Quiet news while focused"').waitFor();
    await settings.getByRole('button', { name: 'Delete Writing' }).click();
    await toast(page, 'Deleted "Writing"').waitFor();
    assert.deepEqual(await bridge.invoke('list_context_rules'), []);
    assert.deepEqual((await bridge.invoke('list_focus_profiles')).map((p) => p.name), ['Study hard']);
    assert.deepEqual(errors, []);
  });
});
