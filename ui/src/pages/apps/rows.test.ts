import { describe, expect, it } from 'vitest';

import type { App, InstalledApp } from '../../api';
import {
  appCounts,
  buildRows,
  displayNameFromPath,
  limitView,
  placeListbox,
  rowSubtitle,
  selectedRows,
  selectionText,
  visibleRows,
  type AppRow,
} from './rows';
import { iconCandidates, installedKey } from '../../lib/programs';
import { makeApp, topApp } from '../../test/fixtures';

function installed(display_name: string, fields: Partial<InstalledApp> = {}): InstalledApp {
  return { display_name, publisher: '', install_location: '', display_icon: '', kind: 'app', ...fields };
}

const app = makeApp;
const top = topApp;

function row(name: string, seconds: number, limit: number | null = null, fields: Partial<AppRow> = {}): AppRow {
  return {
    key: name.toLowerCase(),
    discovered: installed(name),
    trackedRow: limit === null ? null : app(1, name.toLowerCase(), { daily_limit_minutes: limit }),
    category: 'other',
    todaySeconds: seconds,
    limitable: true,
    ...fields,
  };
}

describe('installedKey', () => {
  it.each<[string, Partial<InstalledApp>, string, boolean]>([
    ['Slack', { display_icon: 'C:\\Program Files\\Slack\\Slack.exe,0' }, 'slack.exe', true],
    ['Tool', { display_icon: 'C:\\Tools\\TOOL.EXE' }, 'tool.exe', true],
    ['GIMP', { display_icon: '/usr/bin/gimp', install_location: '/usr/bin' }, 'gimp', true],
    ['Krita', { display_icon: '/opt/krita/bin/krita,0' }, 'krita', true],
    // An icon file names no program; the folder entry may still name one on Windows.
    ['Game', { display_icon: 'C:\\Games\\game.ico', install_location: 'C:\\Games\\Game.exe' }, 'game.exe', true],
    // On POSIX systems the install location is a folder: it never names the program.
    ['My App 2', { display_icon: 'icons/my-app.png', install_location: '/usr/bin' }, 'myapp2', false],
    ['My App 2', { display_icon: '', install_location: '/opt/myapp/' }, 'myapp2', false],
    ['Über-Tool (x64)', {}, 'bertoolx64', false],
    // A comma in the first part cuts the path: what is left names no executable.
    ['Odd', { display_icon: 'C:\\dir,x\\odd.exe' }, 'odd', false],
  ])('%s with %j has the key %j (limitable: %s)', (name, fields, key, limitable) => {
    expect(installedKey(installed(name, fields))).toEqual({ key, limitable });
  });
});

describe('buildRows', () => {
  const gimp = installed('GIMP', { display_icon: '/usr/bin/gimp', install_location: '/usr/bin', publisher: 'GIMP Team' });

  it('merges a program used today into its installed row and lists the rest after the installed ones', () => {
    const rows = buildRows(
      [gimp, installed('Printer driver', { kind: 'driver', display_icon: '/usr/bin/lpd' })],
      [],
      [top('/usr/bin/gimp', 'GNU Image Manipulation Program', 1200), top('/opt/tools/notes', '', 300)],
    );
    expect(rows.map((r) => [r.key, r.discovered.display_name, r.todaySeconds, r.limitable])).toEqual([
      ['gimp', 'GIMP', 1200, true],
      ['notes', 'notes', 300, true],
    ]);
    expect(rows[1]?.discovered).toEqual({
      display_name: 'notes',
      publisher: '',
      install_location: '/opt/tools/notes',
      display_icon: '/opt/tools/notes',
      kind: 'app',
    });
  });

  it('keeps two of today’s programs with one file name as two rows, and skips an empty key', () => {
    const rows = buildRows(
      [],
      [],
      [top('/usr/bin/python3', 'Python', 100), top('/usr/local/bin/python3', 'Python (local)', 50), top('/', 'Root', 9)],
    );
    expect(rows.map((r) => [r.key, r.discovered.display_name])).toEqual([
      ['python3', 'Python'],
      ['python3', 'Python (local)'],
    ]);
  });

  it.each<[string, App]>([
    ['its file name', app(7, 'notes')],
    ['its full path, as the Today page stores it', app(7, '/opt/tools/notes')],
    ['its full path in another case', app(7, '/OPT/Tools/Notes')],
  ])('gives a row known only from today the tracked app stored under %s', (_case, tracked) => {
    const rows = buildRows([], [{ ...tracked, daily_limit_minutes: 30, category: 'games' }], [top('/opt/tools/notes', 'Notes', 60)]);
    expect(rows).toHaveLength(1);
    expect(rows[0]?.trackedRow?.id).toBe(7);
    expect(rows[0]?.category).toBe('games');
  });

  const foot = installed('Foot', { display_icon: '/usr/bin/foot', install_location: '/usr/bin' });
  const footServer = installed('Foot Server', { display_icon: '/usr/bin/foot', install_location: '/usr/bin' });

  it('lists two launchers of one program as one row, the first, with the program’s time once', () => {
    const rows = buildRows([foot, footServer], [app(1, '/usr/bin/foot', { daily_limit_minutes: 30 })], [
      top('/usr/bin/foot', 'foot', 120),
    ]);
    expect(rows.map((r) => [r.key, r.discovered.display_name, r.todaySeconds, r.trackedRow?.id])).toEqual([
      ['foot', 'Foot', 120, 1],
    ]);
    expect(appCounts(rows, [foot, footServer])).toEqual({ rows: 1, limited: 1, installed: 1 });
  });

  it.each<[string, InstalledApp[], [string, number][], [string, number][]]>([
    ['two launchers of one program', [foot, footServer], [['/usr/bin/foot', 120]], [['Foot', 120]]],
    [
      'two programs of one file name, neither installed',
      [],
      [['/usr/bin/python3', 100], ['/usr/local/bin/python3', 50]],
      [['/usr/bin/python3', 100], ['/usr/local/bin/python3', 50]],
    ],
    [
      'two programs of one file name under its installed row',
      [installed('Python', { display_icon: '/usr/bin/python3' })],
      [['/usr/bin/python3', 100], ['/usr/local/bin/python3', 50], ['/opt/notes', 70]],
      [['Python', 150], ['/opt/notes', 70]],
    ],
  ])('counts each of today’s programs in one row only: %s', (_case, list, today, expected) => {
    const rows = buildRows(list, [], today.map(([path, seconds]) => top(path, path, seconds)));
    expect(rows.map((r) => [r.discovered.display_name, r.todaySeconds])).toEqual(expected);
  });

  it.each<[string, App[], number]>([
    ['the one under the whole path over an older one under the file name', [app(1, 'foot'), app(2, '/usr/bin/foot')], 2],
    ['the whole path in another case', [app(1, 'foot'), app(2, '/USR/bin/Foot')], 2],
    ['the oldest of those under the file name alone', [app(9, 'foot'), app(4, '/opt/old/foot'), app(6, 'FOOT')], 4],
  ])('shows, of two tracked apps of one program, the one the monitor applies: %s', (_case, trackedApps, id) => {
    // In either order from the backend, which sorts by name.
    for (const list of [trackedApps, [...trackedApps].reverse()]) {
      expect(buildRows([foot], list, [])[0]?.trackedRow?.id).toBe(id);
      expect(buildRows([], list, [top('/usr/bin/foot', 'foot', 60)])[0]?.trackedRow?.id).toBe(id);
    }
  });

  it('takes the stored category when there is one, else the guess', () => {
    const slack = installed('Slack', { display_icon: 'C:\\Apps\\slack.exe', publisher: 'Slack Technologies, LLC' });
    const steamGame = installed('Hollow Knight', {
      display_icon: 'D:\\SteamLibrary\\steamapps\\common\\hk\\hk.exe',
      install_location: 'D:\\SteamLibrary\\steamapps\\common\\hk',
    });
    const rows = buildRows([slack, steamGame], [app(1, 'c:\\apps\\slack.exe', { category: 'social' })], []);
    expect(rows.map((r) => [r.key, r.category, r.trackedRow?.id ?? null])).toEqual([
      ['slack.exe', 'social', 1],
      ['hk.exe', 'games', null],
    ]);
  });
});

describe('iconCandidates', () => {
  it.each<[Partial<InstalledApp>, string[]]>([
    [{ display_icon: 'C:\\Apps\\Tool\\tool.exe,0', install_location: 'C:\\Apps\\Tool\\' }, ['C:\\Apps\\Tool\\tool.exe', 'C:\\Apps\\Tool\\tool.exe']],
    [{ display_icon: '/usr/bin/gimp', install_location: '/usr/bin//' }, ['/usr/bin/gimp', '/usr/bin/gimp']],
    [{ display_icon: 'tool.ico', install_location: 'C:\\Apps\\Tool' }, ['tool.ico', 'C:\\Apps\\Tool\\tool.ico']],
    [{ display_icon: '/usr/bin/gimp', install_location: '' }, ['/usr/bin/gimp']],
    [{ display_icon: '', install_location: '/opt/x' }, []],
  ])('%j tries %j', (fields, paths) => {
    expect(iconCandidates(installed('X', fields))).toEqual(paths);
  });
});

describe('rowSubtitle', () => {
  it.each<[Partial<AppRow>, string]>([
    [{ discovered: installed('A', { publisher: 'Acme', display_icon: '/usr/bin/a' }) }, 'Acme'],
    [{ discovered: installed('A', { display_icon: 'C:\\A\\A.exe,0' }) }, 'a.exe'],
    [{ key: 'myapp', discovered: installed('My App') }, 'myapp'],
  ])('%j reads %j', (fields, text) => {
    expect(rowSubtitle(row('A', 0, null, fields))).toBe(text);
  });
});

describe('visibleRows', () => {
  const rows = [
    row('Beta', 60),
    row('alpha', 60),
    row('Code', 600, 30, { discovered: installed('Code', { publisher: 'Microsoft' }) }),
    row('Codex', 3600),
  ];
  const names = (list: AppRow[]) => list.map((r) => r.discovered.display_name);

  it.each(['', '   '])('orders by time and then by name for the query %j', (query) => {
    expect(names(visibleRows(rows, query, 'all'))).toEqual(['Codex', 'Code', 'alpha', 'Beta']);
  });

  it('keeps the search’s order for a query, not the order by time', () => {
    // "code" starts both names; the publisher adds nothing, so the scan order decides.
    expect(names(visibleRows(rows, 'code', 'all'))).toEqual(['Code', 'Codex']);
    expect(names(visibleRows(rows, ' microsoft ', 'all'))).toEqual(['Code']);
  });

  it('keeps only rows with a limit above 0 for the limit filter', () => {
    const zero = row('Zero', 10, 0);
    expect(names(visibleRows([...rows, zero], '', 'limit'))).toEqual(['Code']);
  });

  it('counts the placeholder from installed programs and the chips from every row', () => {
    const list = [installed('A'), installed('B', { kind: 'system' }), installed('C')];
    expect(appCounts([...rows, row('Today only', 5)], list)).toEqual({ rows: 5, limited: 1, installed: 2 });
  });
});

describe('limitView', () => {
  it.each<[string, number, number | null, number, Partial<ReturnType<typeof limitView>>]>([
    ['not limited', 300, null, 127, { tone: 'none', usage: null, pill: 'No limit', fill: 0 }],
    ['a limit of 0', 300, 0, 127, { tone: 'none', usage: null, pill: 'No limit' }],
    ['not used yet', 0, 30, 127, { tone: 'ok', usage: 'not used', pill: '30 m daily', fill: 0 }],
    ['under', 600, 30, 127, { tone: 'ok', usage: 'of 30 m limit', pill: '30 m daily', fill: (600 / 1800) * 100 }],
    ['near, at 80 %', 1440, 30, 127, { tone: 'near', usage: 'of 30 m limit', pill: '30 m daily' }],
    ['exactly at the limit', 1800, 30, 127, { tone: 'near', usage: 'of 30 m limit', pill: '30 m daily', fill: 100 }],
    ['over', 1800 + 660, 30, 127, { tone: 'over', usage: '+11 m over', pill: 'Over 30 m', fill: 100 }],
    ['on some days', 60, 90, 1 | 4 | 16, { tone: 'ok', usage: 'of 1 h 30 m limit', pill: '1 h 30 m Monday, Wednesday and Friday' }],
    ['with a stored mask of 0 (every day)', 60, 60, 0, { pill: '1 h daily' }],
    // Past the limit by less than a minute: over, without a "+0 m over".
    ['one second over', 1801, 30, 127, { tone: 'over', usage: 'of 30 m limit', pill: 'Over 30 m', fill: 100 }],
    ['59 seconds over', 1859, 30, 127, { tone: 'over', usage: 'of 30 m limit', pill: 'Over 30 m' }],
    ['a whole minute over', 1860, 30, 127, { tone: 'over', usage: '+1 m over', pill: 'Over 30 m' }],
    ['a 1-minute limit at its first minute', 60, 1, 127, { tone: 'near', usage: 'of 1 m limit', pill: '1 m daily' }],
  ])('%s', (_case, seconds, limit, mask, expected) => {
    const r = row('Slack', seconds, limit);
    if (r.trackedRow) r.trackedRow.block_days_of_week = mask;
    expect(limitView(r)).toMatchObject(expected);
    expect(limitView(r).usage ?? '').not.toMatch(/\+0 m/);
  });

  it.each<[string, number, string | null, Partial<ReturnType<typeof limitView>>]>([
    ["today's extension lifts it", 1900, '2026-03-09', { tone: 'near', usage: 'of 35 m limit', pill: '30 m daily' }],
    ["over today's extension, counted from it", 2220, '2026-03-09', { tone: 'over', usage: '+2 m over', pill: 'Over 30 m' }],
    ["another day's extension does not count", 1900, '2026-03-08', { tone: 'over', usage: '+1 m over' }],
  ])('%s', (_case, seconds, extraDate, expected) => {
    const r = row('Slack', seconds, 30);
    if (r.trackedRow) {
      r.trackedRow.daily_limit_extra_minutes = 5;
      r.trackedRow.daily_limit_extra_date = extraDate;
    }
    expect(limitView(r, '2026-03-09')).toMatchObject(expected);
  });

  it('names both buttons and gives their tooltips', () => {
    expect(limitView(row('Slack', 0))).toMatchObject({
      pillTitle: 'No time limit on Slack. Click to set one.',
      nameTitle: 'Set a limit on Slack',
      ariaLabel: 'Slack — no limit. Set one.',
    });
    expect(limitView(row('Slack', 4000, 60))).toMatchObject({
      pillTitle: '1 h daily. Click to change.',
      nameTitle: 'Edit the limit on Slack',
      ariaLabel: 'Slack — Over 1 h. Edit the limit.',
    });
    const weekend = row('Slack', 0, 45);
    if (weekend.trackedRow) weekend.trackedRow.block_days_of_week = 96;
    expect(limitView(weekend)).toMatchObject({
      pillTitle: '45 m Saturday and Sunday. Click to change.',
      ariaLabel: 'Slack — 45 m Saturday and Sunday. Edit the limit.',
    });
  });
});

describe('selection', () => {
  it('counts only shown rows that can be limited', () => {
    const shown = [row('A', 0), row('B', 0), row('Unknown', 0, null, { limitable: false })];
    expect(selectedRows(shown, new Set(['a', 'unknown', 'hidden'])).map((r) => r.key)).toEqual(['a']);
  });

  it.each([
    [1, 3, '1 app selected · 2 more in this list'],
    [2, 3, '2 apps selected · 1 more in this list'],
    [3, 3, '3 apps selected · every app in this list'],
    [1, 1, '1 app selected · every app in this list'],
  ])('%i of %i reads %j', (n, of, text) => {
    expect(selectionText(n, of)).toBe(text);
  });
});

describe('displayNameFromPath', () => {
  it.each([
    ['C:\\Program Files\\Tool\\My Tool.exe', 'My Tool'],
    ['/usr/bin/gimp', 'gimp'],
    ['/opt/app/archive.tar.gz', 'archive.tar'],
    ['/home/me/.hidden', 'App'],
    ['C:\\dir\\', 'App'],
  ])('%j gives %j', (path, name) => {
    expect(displayNameFromPath(path)).toBe(name);
  });
});

describe('placeListbox', () => {
  const size = { width: 224, height: 220 };
  const window = { width: 1000, height: 800 };
  const button = (top: number, left: number) => ({ top, left, bottom: top + 24, right: left + 80 });

  it.each([
    ['below the button', button(100, 300), { top: 130, left: 300 }],
    // 700 + 24 + 6 + 220 would pass the bottom edge less its 8 px.
    ['above it near the bottom', button(700, 300), { top: 700 - 6 - 220, left: 300 }],
    ['below when the bottom is exactly 8 px away', button(800 - 8 - 220 - 30, 300), { top: 800 - 8 - 220, left: 300 }],
    ['left of the right edge', button(100, 900), { top: 130, left: 1000 - 224 - 8 }],
  ])('%s', (_case, b, expected) => {
    expect(placeListbox(b, size, window)).toEqual(expected);
  });

  it('keeps the list inside a window too short for either side', () => {
    expect(placeListbox(button(150, 10), size, { width: 1000, height: 360 })).toEqual({ top: 360 - 220 - 8, left: 10 });
    expect(placeListbox(button(100, 10), size, { width: 200, height: 200 })).toEqual({ top: 8, left: 8 });
  });
});
