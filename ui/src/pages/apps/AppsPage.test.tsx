import { Profiler } from 'react';
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

import type { App, AppTime, InstalledApp } from '../../api';
import { platformTexts } from '../../lib/platformTexts';
import { deferred, installFakeShell, removeFakeShell, type FakeShell } from '../../test/fakeShell';
import { makeApp } from '../../test/fixtures';
import { click, settle, windowFocus } from '../../test/react';

// A small stand-in for the backend: the tracked apps live here and change as the page asks.
let shell: FakeShell;
let apps: App[];
let nextId: number;
let failing: (cmd: string, args: Record<string, unknown>) => string | null;
let answers: Record<string, (args: Record<string, unknown>) => unknown>;

const app = (id: number, bundle_id: string, fields: Partial<App> = {}): App =>
  makeApp(id, bundle_id, { display_name: bundle_id, category: 'other', ...fields });

const installed = (display_name: string, fields: Partial<InstalledApp>): InstalledApp => ({
  display_name,
  publisher: '',
  install_location: '',
  display_icon: '',
  kind: 'app',
  ...fields,
});

const INSTALLED: InstalledApp[] = [
  installed('GIMP', { display_icon: '/usr/bin/gimp', install_location: '/usr/bin', publisher: 'GIMP Team' }),
  installed('Slack', { display_icon: 'C:\\Apps\\Slack\\slack.exe,0', publisher: 'Slack Technologies, LLC' }),
  installed('Discord', { display_icon: 'C:\\Apps\\Discord\\Discord.exe' }),
  installed('My App 2', { display_icon: 'myapp.png', install_location: '/opt/myapp' }),
  installed('Printer driver', { display_icon: '/usr/lib/cups/lpd', kind: 'driver' }),
];

const TOP: AppTime[] = [
  { bundle_id: '/usr/bin/gimp', display_name: 'GIMP', seconds: 1200, is_tracked: false },
  { bundle_id: 'c:\\apps\\slack\\slack.exe', display_name: 'Slack', seconds: 2400, is_tracked: true },
  { bundle_id: '/opt/tools/notes', display_name: 'Notes', seconds: 600, is_tracked: true },
];

function patch(id: number, fields: Partial<App>): null {
  apps = apps.map((a) => (a.id === id ? { ...a, ...fields } : a));
  return null;
}

function backend(): Record<string, (args: Record<string, unknown>) => unknown> {
  return {
    scan_installed_apps: () => INSTALLED,
    list_apps: () => apps,
    get_top_apps_today: () => TOP,
    add_manual_app: ({ bundleId, displayName }) => {
      const added = app(nextId++, String(bundleId), { display_name: String(displayName) });
      apps = [...apps, added];
      return added;
    },
    // Tracks the program when no id is given, then stores the whole limit; left-out days and
    // warning stay, and a removal's mode is none.
    save_app_limit: ({ id, bundleId, displayName, category, minutes, daysOfWeek, warningMinutes, blockMode }) => {
      let owner = apps.find((a) => a.id === id);
      if (!owner) {
        const fields = { display_name: String(displayName), category: String(category ?? 'other') };
        owner = app(nextId++, String(bundleId), fields);
        apps = [...apps, owner];
      }
      const { id: savedId, block_days_of_week, block_warning_minutes } = owner;
      patch(savedId, {
        daily_limit_minutes: minutes as number | null,
        block_days_of_week: daysOfWeek == null ? block_days_of_week : Number(daysOfWeek),
        block_warning_minutes: warningMinutes == null ? block_warning_minutes : Number(warningMinutes),
        block_mode: minutes == null ? 'none' : ((blockMode ?? 'soft') as App['block_mode']),
      });
      return apps.find((a) => a.id === savedId);
    },
    update_app_category: ({ id, category }) => patch(Number(id), { category: String(category) }),
  };
}


async function renderPage() {
  vi.resetModules();
  const { AppsPage } = await import('../AppsPage');
  const { useToasts } = await import('../../stores/toasts');
  const api = await import('../../api');
  render(<AppsPage />);
  await settle();
  return {
    api,
    toasts: () => useToasts.getState().toasts.map(({ kind, title, body }) => ({ kind, title, body })),
  };
}


async function advance(ms: number) {
  await act(async () => {
    vi.advanceTimersByTime(ms);
  });
  await settle();
}

const CHANGES = new Set(['save_app_limit', 'update_app_category']);
const changes = () => shell.calls.filter((c) => CHANGES.has(c.cmd)).map((c) => [c.cmd, c.args]);
// One limit saved in one call: on a tracked app's id or on a program it tracks.
const HOUR = { minutes: 60, daysOfWeek: 127, warningMinutes: 5, blockMode: 'soft' };
const REMOVAL = { minutes: null, daysOfWeek: null, warningMinutes: null, blockMode: null };
const saved = (owner: Record<string, unknown>, limit: Record<string, unknown> = HOUR) => [
  'save_app_limit',
  { id: null, bundleId: null, displayName: null, category: null, ...owner, ...limit },
];
const count = (cmd: string) => shell.calls.filter((c) => c.cmd === cmd).length;
const button = (name: string) => screen.getByRole('button', { name });
const checkbox = (name: string) => screen.getByRole('checkbox', { name: `Select ${name}` }) as HTMLInputElement;
const shownNames = () => Array.from(document.querySelectorAll('.apps-table__name')).map((e) => e.textContent);
const lineOf = (name: string) =>
  Array.from(document.querySelectorAll('.apps-table__line')).find(
    (li) => li.querySelector('.apps-table__name')?.textContent === name,
  ) as HTMLElement;
const selectionBar = () => screen.queryByRole('region', { name: 'Selection' });

beforeAll(async () => {
  await import('../AppsPage');
}, 30000);

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['Date', 'setInterval', 'clearInterval', 'setTimeout', 'clearTimeout'] });
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  shell = installFakeShell();
  apps = [
    app(3, 'c:\\apps\\slack\\slack.exe', { display_name: 'Slack', category: 'work', daily_limit_minutes: 30, block_mode: 'soft' }),
    // Stored by the Today page under the full path of the running program.
    app(8, '/opt/tools/notes', { display_name: 'Notes', category: '' }),
  ];
  nextId = 20;
  failing = () => null;
  answers = backend();
  shell.answer = (cmd, args = {}) => {
    const failure = failing(cmd, args);
    if (failure !== null) return Promise.reject(failure);
    return answers[cmd]?.(args) ?? null;
  };
});

afterEach(() => {
  cleanup();
  removeFakeShell();
  vi.useRealTimers();
});

describe('the list', () => {
  it('merges the three reads into one row per program, most used first, with its counts', async () => {
    await renderPage();

    expect(shell.calls.find((c) => c.cmd === 'get_top_apps_today')?.args).toEqual({ limit: 200 });
    expect(screen.getByText('5 apps · 1 with a limit')).toBeTruthy();
    expect(shownNames()).toEqual(['Slack', 'GIMP', 'Notes', 'Discord', 'My App 2']);
    // The placeholder counts installed programs; the chip counts today's programs too.
    expect((screen.getByRole('searchbox', { name: 'Search apps' }) as HTMLInputElement).placeholder).toBe(
      'Search 4 installed apps…',
    );
    expect(button('All apps 5').getAttribute('aria-pressed')).toBe('true');
    expect(button('With a limit 1').getAttribute('aria-pressed')).toBe('false');
    expect(screen.getByText('Showing 5 of 5 apps')).toBeTruthy();

    const slack = lineOf('Slack');
    expect(slack.querySelector('.apps-table__pill')?.textContent).toBe('Over 30 m');
    expect(slack.querySelector('.apps-table__of')?.textContent).toBe('+10 m over');
    expect(slack.querySelector('.bar')?.className).toContain('bar-coral');
    expect(lineOf('GIMP').querySelector('.row-sub')?.textContent).toBe('GIMP Team');
    expect(lineOf('GIMP').querySelector('.apps-table__of')).toBeNull();
  });

  it('searches and filters, and says so when nothing is left', async () => {
    await renderPage();
    const search = screen.getByRole('searchbox', { name: 'Search apps' });

    await act(async () => fireEvent.change(search, { target: { value: 'gim' } }));
    expect(shownNames()).toEqual(['GIMP']);
    expect(screen.getByText('Showing 1 of 5 apps')).toBeTruthy();

    await act(async () => fireEvent.change(search, { target: { value: '  ' } }));
    await click(button('With a limit 1'));
    expect(shownNames()).toEqual(['Slack']);

    await act(async () => fireEvent.change(search, { target: { value: 'gim' } }));
    expect(screen.getByText('No apps match your filter')).toBeTruthy();
    expect(screen.getByText('Clear the search box, or switch back to All apps.')).toBeTruthy();
  });

  it('says it is reading while loading, keeps a load error through later refreshes, and rereads once the window comes back after the period', async () => {
    const focus = windowFocus();
    const scan = deferred<InstalledApp[]>();
    answers.scan_installed_apps = () => scan.promise;
    await renderPage();
    expect(screen.getByText(platformTexts.installedAppsLoading)).toBeTruthy();

    await act(async () => scan.reject('registry unavailable'));
    await settle();
    expect(screen.getByText("Couldn't load apps: registry unavailable")).toBeTruthy();
    expect(screen.getByText('No apps match your filter')).toBeTruthy();

    // Shown and in front, nothing is due: no command, whatever the time.
    answers.scan_installed_apps = () => INSTALLED;
    const sent = shell.calls.length;
    await advance(120000);
    expect(shell.calls.length).toBe(sent);

    await act(async () => shell.emit('quorvel://usage-tick', { total_today_seconds: 1 }));
    await settle();
    // The refresh brings today's programs and the tracked apps, not the installed ones.
    expect(shownNames()).toEqual(['Slack', 'GIMP', 'Notes']);
    expect(count('scan_installed_apps')).toBe(1);

    // Another program installs things while the user is in it: back, the scan is read again.
    await focus(false);
    await advance(60000);
    expect(count('scan_installed_apps')).toBe(1);
    await focus(true);
    expect(count('scan_installed_apps')).toBe(2);
    expect(shownNames()).toEqual(['Slack', 'GIMP', 'Notes', 'Discord', 'My App 2']);
    expect(screen.getByText("Couldn't load apps: registry unavailable")).toBeTruthy();
  });

  it('reads today’s time again on every usage tick', async () => {
    await renderPage();
    const before = count('get_top_apps_today');
    answers.get_top_apps_today = () => [...TOP, { bundle_id: 'c:\\apps\\discord\\discord.exe', display_name: 'Discord', seconds: 9000, is_tracked: false }];
    await act(async () => shell.emit('quorvel://usage-tick', { total_today_seconds: 1 }));
    await settle();
    expect(count('get_top_apps_today')).toBe(before + 1);
    expect(shownNames()[0]).toBe('Discord');
  });

  it('keeps the newest answer when an older read of the tracked apps comes back late', async () => {
    const slow = deferred<App[]>();
    answers.list_apps = () => slow.promise;
    await renderPage();
    const before = apps;
    apps = [...apps, app(30, '/usr/bin/zed', { display_name: 'Zed' })];
    answers.list_apps = () => apps;
    await act(async () => shell.emit('quorvel://usage-tick', { total_today_seconds: 1 }));
    await settle();
    expect(count('list_apps')).toBe(2);
    expect(shownNames()).toContain('Zed');

    await act(async () => slow.resolve(before));
    await settle();
    expect(shownNames()).toEqual(['Slack', 'GIMP', 'Notes', 'Discord', 'My App 2', 'Zed']);
  });

  it('renders nothing when news reads the same lists again, and once when they changed', async () => {
    // New objects for every answer, as a real backend's are.
    answers.list_apps = () => structuredClone(apps);
    answers.get_top_apps_today = () => structuredClone(TOP);
    const commits = { count: 0 };
    vi.resetModules();
    const { AppsPage } = await import('../AppsPage');
    render(
      <Profiler id="apps" onRender={() => (commits.count += 1)}>
        <AppsPage />
      </Profiler>,
    );
    await settle();
    const news = async () => {
      await act(async () => shell.emit('quorvel://data-changed', { kinds: ['apps'] }));
      await settle();
    };

    const before = commits.count;
    await news();
    expect(count('list_apps')).toBe(2);
    expect(commits.count).toBe(before);

    patch(8, { daily_limit_minutes: 45, block_mode: 'soft' });
    await news();
    expect(count('list_apps')).toBe(3);
    expect(commits.count).toBe(before + 1);
    expect(screen.getByText('5 apps · 2 with a limit')).toBeTruthy();
  });

  it('offers no limit on a program it cannot tell apart', async () => {
    await renderPage();
    const line = lineOf('My App 2');
    const reason = "Quorvel can't tell which program this is, so a limit would never apply.";
    const name = line.querySelector('.apps-table__name') as HTMLButtonElement;
    const pill = line.querySelector('.apps-table__pill') as HTMLButtonElement;
    expect([name.disabled, name.title, pill.disabled, pill.title]).toEqual([true, reason, true, reason]);
    expect(checkbox('My App 2').disabled).toBe(true);

    await click(checkbox('GIMP'));
    expect(selectionBar()?.textContent).toContain('1 app selected · 3 more in this list');
    await click(button('Select all'));
    expect(selectionBar()?.textContent).toContain('4 apps selected · every app in this list');
    expect(screen.queryByRole('button', { name: 'Select all' })).toBeNull();
    expect(checkbox('My App 2').checked).toBe(false);
  });
});

describe('adding an app', () => {
  it('lists a program added by hand at once, at 0 m, and once only when it has time', async () => {
    answers['plugin:dialog|open'] = () => '/usr/bin/notepad';
    await renderPage();

    await click(button('Add app'));
    await click(button('Choose a program'));
    await click(within(screen.getByRole('dialog', { name: 'Add an app' })).getByRole('button', { name: 'Add app' }));

    expect(screen.getByText('6 apps · 1 with a limit')).toBeTruthy();
    expect(lineOf('notepad').querySelector('.apps-table__today')?.textContent).toBe('0 m');

    answers.get_top_apps_today = () => [
      ...TOP,
      { bundle_id: '/usr/bin/notepad', display_name: 'notepad', seconds: 120, is_tracked: true },
    ];
    await act(async () => shell.emit('quorvel://usage-tick', { total_today_seconds: 120 }));
    await settle();
    expect(shownNames().filter((n) => n === 'notepad')).toHaveLength(1);
    expect(lineOf('notepad').querySelector('.apps-table__today')?.textContent).toBe('2 m');
  });
});

describe('limits', () => {
  it('saves on the tracked app a program used today already has, instead of adding another', async () => {
    const { api, toasts } = await renderPage();
    await api.cachedFetch('list_apps', undefined, async () => ['stale'], { ttlMs: 60000 });

    await click(screen.getAllByRole('button', { name: 'Notes — no limit. Set one.' })[0] as Element);
    // Tracked already, so the dialog edits it.
    expect(screen.getByRole('dialog', { name: 'Edit limit · Notes' })).toBeTruthy();
    await click(button('Save limit'));

    expect(changes()).toEqual([saved({ id: 8 })]);
    expect(toasts()).toEqual([{ kind: 'success', title: 'Set a 1 h limit on Notes', body: undefined }]);
    // The backend's news of the change drops the cached list the Today page reads.
    await act(async () => shell.emit('quorvel://data-changed', { kinds: ['apps', 'limits'] }));
    expect(api.getCachedValue('list_apps')).toBeUndefined();
    expect(lineOf('Notes').querySelector('.apps-table__pill')?.textContent).toBe('1 h daily');
  });

  it('tracks an untracked program under its key with its guessed category, then limits it', async () => {
    const { toasts } = await renderPage();
    await click(screen.getAllByRole('button', { name: 'Discord — no limit. Set one.' })[0] as Element);
    await click(button('Set limit'));
    expect(changes()).toEqual([saved({ bundleId: 'discord.exe', displayName: 'Discord', category: 'social' })]);
    expect(lineOf('Discord').querySelector('.apps-table__pill')?.textContent).toBe('1 h daily');
    expect(toasts()).toEqual([{ kind: 'success', title: 'Set a 1 h limit on Discord', body: undefined }]);
  });

  it('removes the limit of one row and keeps the dialog open when that fails', async () => {
    const { toasts } = await renderPage();
    failing = (cmd) => (cmd === 'save_app_limit' ? 'database is locked' : null);
    await click(screen.getAllByRole('button', { name: 'Slack — Over 30 m. Edit the limit.' })[0] as Element);
    await click(button('Remove limit'));
    expect(toasts()).toEqual([{ kind: 'error', title: 'Could not remove limit', body: 'database is locked' }]);
    expect(screen.getByRole('dialog', { name: 'Edit limit · Slack' })).toBeTruthy();

    failing = () => null;
    await click(button('Remove limit'));
    expect(changes().slice(-1)).toEqual([saved({ id: 3 }, REMOVAL)]);
    expect(toasts()[1]).toEqual({ kind: 'info', title: 'Removed the limit on Slack', body: undefined });
    expect(lineOf('Slack').querySelector('.apps-table__pill')?.textContent).toBe('No limit');
  });

  it('stops a selection at the row that fails, keeps what went through and the selection, and goes on from there', async () => {
    const { toasts } = await renderPage();
    for (const name of ['Discord', 'Notes', 'GIMP']) await click(checkbox(name));
    expect(selectionBar()?.textContent).toContain('3 apps selected · 1 more in this list');
    await click(button('Set a limit'));
    expect(screen.getByRole('dialog', { name: 'Set a limit on 3 apps' })).toBeTruthy();

    // In list order: GIMP, Notes, Discord. Notes fails.
    failing = (cmd, args) => (cmd === 'save_app_limit' && args.id === 8 ? 'database is locked' : null);
    await click(button('Set limit'));

    expect(changes()).toEqual([
      saved({ bundleId: 'gimp', displayName: 'GIMP', category: 'other' }),
      saved({ id: 8 }),
    ]);
    expect(toasts()).toEqual([{ kind: 'error', title: 'Could not save the limit', body: 'database is locked' }]);
    expect(screen.getByRole('dialog', { name: 'Set a limit on 3 apps' })).toBeTruthy();
    expect(selectionBar()?.textContent).toContain('3 apps selected');
    expect(lineOf('GIMP').querySelector('.apps-table__pill')?.textContent).toBe('1 h daily');
    expect(lineOf('Notes').querySelector('.apps-table__pill')?.textContent).toBe('No limit');

    // A second try limits GIMP again under the app it now has, without adding it twice.
    failing = () => null;
    await click(button('Set limit'));
    expect(changes().slice(-3)).toEqual([
      saved({ id: 20 }),
      saved({ id: 8 }),
      saved({ bundleId: 'discord.exe', displayName: 'Discord', category: 'social' }),
    ]);
    expect(apps.map((a) => a.display_name)).toEqual(['Slack', 'Notes', 'GIMP', 'Discord']);
    expect(toasts()[1]).toEqual({ kind: 'success', title: 'Set a 1 h limit on 3 apps', body: undefined });
    expect(selectionBar()).toBeNull();
  });

  it('offers "Remove limit" for a selection only when a selected row is tracked, and removes those', async () => {
    const { toasts } = await renderPage();
    await click(checkbox('GIMP'));
    await click(checkbox('Discord'));
    expect((button('Remove limit') as HTMLButtonElement).disabled).toBe(true);

    await click(checkbox('Slack'));
    expect(checkbox('Slack').title).toBe('Deselect Slack');
    await click(button('Remove limit'));
    expect(changes()).toEqual([saved({ id: 3 }, REMOVAL)]);
    expect(toasts()).toEqual([{ kind: 'info', title: 'Removed the limit on 1 app', body: undefined }]);
    expect(selectionBar()).toBeNull();
  });
});

describe('categories', () => {
  it('moves a tracked app to the chosen category; a guess cannot be changed', async () => {
    const { toasts } = await renderPage();
    expect(lineOf('GIMP').querySelector('.apps-table__category .pill')?.getAttribute('title')).toBe(
      "Quorvel's guess. Set a limit on this app to change it.",
    );

    await click(button('Work'));
    await act(async () => {
      fireEvent.keyDown(document.activeElement as Element, { key: 'ArrowDown' });
      fireEvent.keyDown(document.activeElement as Element, { key: 'Enter' });
    });
    await settle();

    expect(changes()).toEqual([['update_app_category', { id: 3, category: 'social' }]]);
    expect(toasts()).toEqual([{ kind: 'success', title: 'Moved Slack to Social', body: undefined }]);
    expect(lineOf('Slack').querySelector('.category-picker__button')?.textContent).toBe('Social');
  });

  it('reports a failed change', async () => {
    const { toasts } = await renderPage();
    failing = (cmd) => (cmd === 'update_app_category' ? 'no such app' : null);
    await click(button('Work'));
    await click(screen.getByRole('option', { name: 'Games' }));
    expect(toasts()).toEqual([{ kind: 'error', title: 'Could not change category', body: 'no such app' }]);
  });
});

describe('while the page is hidden', () => {
  it('lets go of its lines and their icons but holds the list’s height, and shows them again with the search, filter and selection as they were', async () => {
    vi.resetModules();
    const { AppsPage } = await import('../AppsPage');
    const { PageWeightContext } = await import('../../hooks/usePageWeight');
    // jsdom lays nothing out: the list's height as a browser would give it, a line each 61 px.
    vi.spyOn(HTMLElement.prototype, 'offsetHeight', 'get').mockImplementation(function (this: HTMLElement) {
      return this.classList.contains('apps-table__lines') ? 61 * this.children.length : 0;
    });
    const page = (kept: boolean) => (
      <PageWeightContext.Provider value={kept}>
        <AppsPage />
      </PageWeightContext.Provider>
    );
    const view = render(page(true));
    await settle();
    const search = screen.getByRole('searchbox', { name: 'Search apps' }) as HTMLInputElement;
    await act(async () => fireEvent.change(search, { target: { value: 's' } }));
    const names = shownNames();
    expect(names.length).toBeGreaterThan(1);
    await click(checkbox('Slack'));
    const list = document.querySelector('.apps-table__lines') as HTMLElement;
    const icons = view.container.querySelectorAll('.apps-table__line img, .apps-table__line svg').length;
    expect(icons).toBeGreaterThan(0);

    view.rerender(page(false));
    await settle();
    expect(document.querySelectorAll('.apps-table__line')).toHaveLength(0);
    expect(view.container.querySelectorAll('.apps-table img, .apps-table__lines svg')).toHaveLength(0);
    // The page's scroll position depends on the list keeping its height.
    expect(document.querySelector('.apps-table__lines')).toBe(list);
    expect(list.style.height).toBe(`${61 * names.length}px`);

    view.rerender(page(true));
    await settle();
    expect(shownNames()).toEqual(names);
    expect(search.value).toBe('s');
    expect(checkbox('Slack').checked).toBe(true);
    expect(view.container.querySelectorAll('.apps-table__line img, .apps-table__line svg')).toHaveLength(icons);
    expect(list.style.height).toBe('');

    // The filter as well: chosen, hidden, shown again.
    await click(button('With a limit 1'));
    view.rerender(page(false));
    await settle();
    view.rerender(page(true));
    await settle();
    expect(screen.getByRole('button', { name: 'With a limit 1' }).getAttribute('aria-pressed')).toBe('true');
    expect(shownNames()).toEqual(['Slack']);
  });

  it('shows a program’s icon again at once, while the backend is asked for it anew', async () => {
    const GIMP_ICON = 'data:image/png;base64,R0lNUA==';
    answers.app_icon_data_url_candidates = ({ paths }) => ((paths as string[]).includes('/usr/bin/gimp') ? GIMP_ICON : null);
    vi.resetModules();
    const { AppsPage } = await import('../AppsPage');
    const { PageWeightContext } = await import('../../hooks/usePageWeight');
    const page = (kept: boolean) => (
      <PageWeightContext.Provider value={kept}>
        <AppsPage />
      </PageWeightContext.Provider>
    );
    const view = render(page(true));
    await settle();
    const gimpIcon = () => lineOf('GIMP').querySelector('img')?.getAttribute('src');
    expect(gimpIcon()).toBe(GIMP_ICON);

    view.rerender(page(false));
    await settle();
    const asked = deferred<string | null>();
    answers.app_icon_data_url_candidates = () => asked.promise;
    view.rerender(page(true));
    expect(gimpIcon()).toBe(GIMP_ICON);
    await act(async () => asked.resolve(GIMP_ICON));
    expect(gimpIcon()).toBe(GIMP_ICON);
  });
});
