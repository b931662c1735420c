import { act, cleanup, fireEvent, render, renderHook, screen, within } from '@testing-library/react';
import { MotionGlobalConfig } from 'motion/react';
import { Profiler } from 'react';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

import type { Schedule } from '../../api';
import { deferred, installFakeShell, removeFakeShell, type FakeShell } from '../../test/fakeShell';
import { makeApp } from '../../test/fixtures';
import { click, settle, windowFocus } from '../../test/react';

// Monday 2026-03-09, 10:00 local.
const NOW = new Date(2026, 2, 9, 10, 0).getTime();

const APPS = [
  makeApp(1, 'c:\\apps\\code.exe', { display_name: 'Code' }),
  makeApp(2, 'c:\\apps\\figma.exe', { display_name: 'Figma' }),
  makeApp(3, 'c:\\apps\\slack.exe', { display_name: 'Slack' }),
];

const record = (id: number, name: string, fields: Partial<Schedule>): Schedule => ({
  id,
  name,
  enabled: true,
  days_of_week: 127,
  start_minutes: 540,
  end_minutes: 1020,
  app_ids_json: '[]',
  start_date: null,
  end_date: null,
  ...fields,
});

const STORED: Schedule[] = [
  record(1, 'Deep work', { days_of_week: 31, start_minutes: 540, end_minutes: 720, app_ids_json: '[3,2]' }),
  record(2, 'Wind down', { start_minutes: 1320, end_minutes: 360, app_ids_json: '[98,99]' }),
  record(3, 'Weekend', {
    enabled: false,
    days_of_week: 96,
    start_minutes: 600,
    end_minutes: 960,
    start_date: '2026-01-01',
    end_date: '2026-12-31',
  }),
];

let shell: FakeShell;
type Answer = (args: Record<string, unknown> | undefined) => unknown;
let answers: Record<string, Answer>;
// The schedules as the backend stores them: the commands below change them.
let stored: Schedule[];
let nextId: number;
// The ids the backend finds live; at the tests' Monday 10:00, Deep work.
let liveNow: number[];

const calls = (cmd: string) => shell.calls.filter((c) => c.cmd === cmd).map((c) => c.args);
const count = (cmd: string) => calls(cmd).length;
// The schedule commands in order, from a mark on.
const SCHEDULE_CMDS = new Set(['list_schedules', 'insert_schedule', 'delete_schedule', 'update_schedule_enabled']);
const commandsSince = (mark: number) =>
  shell.calls
    .slice(mark)
    .filter((c) => SCHEDULE_CMDS.has(c.cmd))
    .map((c) => c.cmd);

const button = (name: string | RegExp, scope: HTMLElement = document.body) => within(scope).getByRole('button', { name });
const dialog = (testid: string) => screen.queryByTestId(testid);
const rowNames = () =>
  Array.from(document.querySelectorAll<HTMLElement>('li[data-schedule-id] .row-title')).map((el) => el.textContent);
const row = (name: string) =>
  Array.from(document.querySelectorAll<HTMLElement>('li[data-schedule-id]')).find(
    (li) => li.querySelector('.row-title')?.textContent === name,
  ) as HTMLElement;
const status = () => screen.getByTestId('schedule-status').textContent;
const switchOf = (name: string) => screen.getByRole('switch', { name: `${name} schedule` });

async function type(element: HTMLElement, value: string) {
  await act(async () => {
    fireEvent.change(element, { target: { value } });
  });
}

async function advance(ms: number) {
  await act(async () => {
    vi.advanceTimersByTime(ms);
  });
  await settle();
}

// Dialogs leave on animation frames, which run on the faked interval timer.
async function expectClosed(testid: string) {
  for (let i = 0; i < 40 && dialog(testid) !== null; i++) await advance(50);
  expect(dialog(testid)).toBeNull();
}

/** A fresh module graph (the API decides once whether it runs inside the shell), optionally with a warm cache. */
async function renderPage({ warmCache = false } = {}) {
  vi.resetModules();
  const api = await import('../../api');
  if (warmCache) {
    api.prefetch('list_schedules', undefined, api.listSchedules);
    api.prefetch('list_apps', undefined, api.listApps);
    await settle();
  }
  const { SchedulePage } = await import('../SchedulePage');
  const { useToasts } = await import('../../stores/toasts');
  const view = render(<SchedulePage />);
  return { view, toasts: () => useToasts.getState().toasts };
}

beforeAll(async () => {
  MotionGlobalConfig.skipAnimations = true;
  // The first import transforms the whole page; later ones only evaluate it again.
  await import('../SchedulePage');
}, 30000);

afterAll(() => {
  MotionGlobalConfig.skipAnimations = false;
});

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['Date', 'setInterval', 'clearInterval', 'setTimeout', 'clearTimeout'] });
  vi.setSystemTime(NOW);
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  shell = installFakeShell();
  stored = STORED.map((s) => ({ ...s }));
  nextId = 10;
  liveNow = [1];
  answers = {
    list_schedules: () => stored.map((s) => ({ ...s })),
    list_live_schedules: () => liveNow.filter((id) => stored.some((s) => s.id === id && s.enabled)),
    list_apps: () => APPS,
    insert_schedule: (args) => {
      const a = args as {
        name: string;
        enabled: boolean;
        daysOfWeek: number;
        startMinutes: number;
        endMinutes: number;
        appIdsJson: string;
        startDate: string | null;
        endDate: string | null;
      };
      const s = record(nextId++, a.name, {
        enabled: a.enabled,
        days_of_week: a.daysOfWeek,
        start_minutes: a.startMinutes,
        end_minutes: a.endMinutes,
        app_ids_json: a.appIdsJson,
        start_date: a.startDate,
        end_date: a.endDate,
      });
      stored.push(s);
      return s;
    },
    delete_schedule: (args) => {
      stored = stored.filter((s) => s.id !== args?.id);
      return null;
    },
  };
  shell.answer = (cmd, args) => answers[cmd]?.(args) ?? null;
});

afterEach(() => {
  cleanup();
  removeFakeShell();
  vi.useRealTimers();
});

describe('showing the schedules', () => {
  it('draws at once from the start-up cache and does not read a fresh list again', async () => {
    await renderPage({ warmCache: true });
    // Before any answer of the mount's own read could land.
    expect(rowNames()).toEqual(['Deep work', 'Wind down', 'Weekend']);
    await settle();
    expect(count('list_schedules')).toBe(1);
    expect(count('list_apps')).toBe(1);

    expect(screen.getByText('3 schedules · 1 live right now')).toBeTruthy();
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('Block apps on a rhythm.');
    expect(screen.getByText('rhythm').tagName).toBe('EM');
    expect(screen.getByText("You'll always be able to override a single session.").tagName).toBe('STRONG');
    expect(screen.getByText('Live now')).toBeTruthy();
    expect(screen.queryByText('Nothing live')).toBeNull();
    expect(status()).toBe('Deep work until 12:00.');
  });

  it('shows a placeholder until the first read, then the empty state', async () => {
    stored = [];
    const list = deferred<Schedule[]>();
    answers.list_schedules = () => list.promise;
    await renderPage();
    await settle();
    expect(screen.getByTestId('schedule-placeholder')).toBeTruthy();
    expect(screen.queryByText('A schedule closes the apps you name during the hours you choose.')).toBeNull();

    await act(async () => list.resolve([]));
    await settle();
    expect(screen.queryByTestId('schedule-placeholder')).toBeNull();
    expect(screen.getAllByText('No schedules yet')).toHaveLength(2); // the eyebrow and the empty block
    expect(screen.getByText('A schedule closes the apps you name during the hours you choose.')).toBeTruthy();
    expect(screen.queryByTestId('week-grid')).toBeNull();
    expect(screen.getByText('Nothing live')).toBeTruthy();
    expect(status()).toBe('No rule is scheduled right now.');

    // The empty block's own button opens the dialog too.
    await click(button('New schedule', screen.getByText('No schedules yet', { selector: '.empty-state__title' }).parentElement as HTMLElement));
    expect(dialog('new-schedule-dialog')).not.toBeNull();
  });

  it('names each row’s apps, days and hours', async () => {
    await renderPage();
    await settle();

    const deep = row('Deep work');
    expect(within(deep).getByText('Blocks Slack and Figma')).toBeTruthy();
    expect(within(deep).getByText('Live')).toBeTruthy();
    expect(within(deep).getByText('09:00 – 12:00')).toBeTruthy();
    const days = within(deep).getByRole('list', { name: 'Days this schedule runs' });
    expect(within(days).getAllByRole('listitem').map((li) => li.getAttribute('aria-label'))).toEqual([
      'Mon',
      'Tue',
      'Wed',
      'Thu',
      'Fri',
    ]);
    expect(deep.className).toContain('schedule-row--live');

    const wind = row('Wind down');
    expect(within(wind).getByText('Blocks 2 apps')).toBeTruthy();
    expect(within(wind).queryByText('Live')).toBeNull();
    expect(wind.querySelector('.schedule-row__tile--evening')).not.toBeNull();

    const weekend = row('Weekend');
    expect(within(weekend).getByText('Blocks nothing yet — pick the apps it should close.')).toBeTruthy();
    expect(switchOf('Weekend').getAttribute('aria-checked')).toBe('false');
    expect(button('Edit Weekend').title).toBe('Edit schedule');
    expect(button('Delete Weekend').title).toBe('Delete schedule');
  });

  it('describes the week grid and draws an overnight schedule twice on its day', async () => {
    await renderPage();
    await settle();
    const grid = screen.getByRole('img', {
      name: 'Schedules this week. Deep work 09:00 to 12:00 on Weekdays. Wind down 22:00 to 06:00 on Every day',
    });
    const monday = grid.querySelector<HTMLElement>('[data-day="Mon"]') as HTMLElement;
    expect(Array.from(monday.querySelectorAll<HTMLElement>('[title]')).map((b) => b.title)).toEqual([
      'Deep work · 09:00 – 12:00',
      'Wind down · 22:00 – 06:00',
      'Wind down · 22:00 – 06:00',
    ]);
    // The switched-off weekend rule has no blocks: Saturday holds only the overnight one.
    const saturday = grid.querySelector('[data-day="Sat"]') as HTMLElement;
    expect(Array.from(saturday.querySelectorAll<HTMLElement>('[title]')).map((b) => b.title)).toEqual([
      'Wind down · 22:00 – 06:00',
      'Wind down · 22:00 – 06:00',
    ]);
    // 10:00 in an 08:00–23:00 window, in today's column only.
    const line = screen.getByTestId('now-line');
    expect(monday.contains(line)).toBe(true);
    expect(parseFloat(line.style.top)).toBeCloseTo((120 / 900) * 100);
    expect(within(grid).getByText('8 am')).toBeTruthy();
    expect(within(grid).getByText('11 pm')).toBeTruthy();
  });

  it('asks for the live schedules when one starts or ends, not before, and stops at unmount', async () => {
    vi.setSystemTime(new Date(2026, 2, 9, 11, 59, 40));
    const { view } = await renderPage();
    await settle();
    expect(status()).toBe('Deep work until 12:00.');
    const reads = count('list_live_schedules');

    // Noon passes: the backend no longer finds it live, and the page asks just after.
    liveNow = [];
    await advance(19000);
    expect(count('list_live_schedules')).toBe(reads);
    expect(status()).toBe('Deep work until 12:00.');
    await advance(2000);
    expect(count('list_live_schedules')).toBe(reads + 1);
    expect(screen.getByText('Nothing live')).toBeTruthy();
    expect(status()).toBe('Next: Wind down at 22:00 today.');
    expect(screen.getByText('3 schedules · 0 live right now')).toBeTruthy();

    view.unmount();
    expect(vi.getTimerCount()).toBe(0);
  });
});

describe('between two moments', () => {
  async function renderCounted() {
    vi.resetModules();
    const { SchedulePage } = await import('../SchedulePage');
    const commits = { count: 0 };
    const view = render(
      <Profiler id="schedule" onRender={() => (commits.count += 1)}>
        <SchedulePage />
      </Profiler>,
    );
    await settle();
    return { commits, view };
  }
  const lineTop = () => parseFloat(screen.getByTestId('now-line').style.top);
  let focus: (on: boolean) => Promise<void>;
  beforeEach(() => {
    focus = windowFocus();
  });

  it('sends nothing, and only the now line renders, once a minute', async () => {
    const { commits } = await renderCounted();
    const sent = shell.calls.length;
    // 10:00 in an 08:00–23:00 window.
    expect(lineTop()).toBeCloseTo((120 / 900) * 100);
    commits.count = 0;

    await advance(59000);
    expect(commits.count).toBe(0);
    await advance(1000);
    expect(commits.count).toBe(1);
    expect(lineTop()).toBeCloseTo((121 / 900) * 100);

    // Up to 11:59: Deep work ends at noon, nothing is due before.
    for (let minute = 2; minute <= 119; minute++) await advance(60000);
    expect(commits.count).toBe(119);
    expect(lineTop()).toBeCloseTo((239 / 900) * 100);
    expect(shell.calls.length).toBe(sent);
    expect(status()).toBe('Deep work until 12:00.');
  });

  it('stops the line while the window is away, and puts it right at once on return', async () => {
    const { commits } = await renderCounted();
    await focus(false);
    commits.count = 0;
    await advance(30 * 60000);
    expect(commits.count).toBe(0);
    await focus(true);
    expect(lineTop()).toBeCloseTo((150 / 900) * 100);
  });

  it('catches up on a moment passed while the page was away: reads once on return', async () => {
    vi.setSystemTime(new Date(2026, 2, 9, 11, 59, 40));
    await renderCounted();
    const reads = count('list_live_schedules');
    await focus(false);
    liveNow = [];
    await advance(5 * 60000);
    expect(count('list_live_schedules')).toBe(reads);
    await focus(true);
    expect(count('list_live_schedules')).toBe(reads + 1);
    expect(status()).toBe('Next: Wind down at 22:00 today.');
  });
});

describe('live marks', () => {
  it('keep their set when the backend answers the same ids, in any order', async () => {
    vi.resetModules();
    const { useScheduleData } = await import('./useScheduleData');
    const hook = renderHook(() => useScheduleData());
    await settle();
    const reload = async () => {
      await act(() => hook.result.current.load());
      await settle();
    };
    liveNow = [1, 2];
    await reload();
    const held = hook.result.current.liveIds;
    expect([...held]).toEqual([1, 2]);

    liveNow = [2, 1];
    await reload();
    expect(hook.result.current.liveIds).toBe(held);

    liveNow = [2];
    await reload();
    expect([...hook.result.current.liveIds]).toEqual([2]);
  });

  it('come from the backend’s answer, not from the page’s own reading of the clock', async () => {
    // The backend counts Wind down (its overnight window, or a date range) as live.
    liveNow = [2];
    await renderPage();
    await settle();
    expect(within(row('Wind down')).getByText('Live')).toBeTruthy();
    expect(within(row('Deep work')).queryByText('Live')).toBeNull();
    expect(status()).toBe('Wind down until 06:00.');
    expect(screen.getByText('3 schedules · 1 live right now')).toBeTruthy();
  });

  it('are asked for again when a schedule is switched on', async () => {
    liveNow = [1, 3];
    await renderPage();
    await settle();
    expect(within(row('Weekend')).queryByText('Live')).toBeNull();
    answers.update_schedule_enabled = (args) => {
      stored = stored.map((s) => (s.id === args?.id ? { ...s, enabled: args?.enabled as boolean } : s));
      return null;
    };
    await click(switchOf('Weekend'));
    await settle();
    // The news of the switch reads them with the list.
    const live = count('list_live_schedules');
    await act(async () => shell.emit('quorvel://data-changed', { kinds: ['schedules'] }));
    await settle();
    expect(count('list_live_schedules')).toBe(live + 1);
    expect(within(row('Weekend')).getByText('Live')).toBeTruthy();
    expect(status()).toBe('Deep work until 12:00 · Weekend until 16:00.');
  });
});

describe('the switch', () => {
  it('shows the change at once, with no read of its own', async () => {
    await renderPage();
    await settle();
    const mark = shell.calls.length;

    await click(switchOf('Deep work'));
    expect(calls('update_schedule_enabled')).toEqual([{ id: 1, enabled: false }]);
    expect(switchOf('Deep work').getAttribute('aria-checked')).toBe('false');
    // It was the only live one.
    expect(screen.getByText('Nothing live')).toBeTruthy();
    expect(status()).toBe('Next: Wind down at 22:00 today.');
    expect(commandsSince(mark)).toEqual(['update_schedule_enabled']);
  });

  it('goes back to where it was when the backend refuses, and says so on the console only', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const refusal = deferred<null>();
    answers.update_schedule_enabled = () => refusal.promise;
    const { toasts } = await renderPage();
    await settle();

    await click(switchOf('Weekend'));
    expect(switchOf('Weekend').getAttribute('aria-checked')).toBe('true');

    await act(async () => refusal.reject('schedule 3'));
    await settle();
    expect(switchOf('Weekend').getAttribute('aria-checked')).toBe('false');
    expect(error).toHaveBeenCalledWith('[schedule] failed to update enabled:', 'schedule 3');
    expect(toasts()).toEqual([]);
  });
});

describe('creating a schedule', () => {
  async function openNew() {
    await click(button('Add a new schedule'));
    return screen.getByTestId('new-schedule-dialog');
  }

  it('sends the form as typed, shows what the insert answered and closes; the news reads once', async () => {
    await renderPage({ warmCache: true });
    await settle();
    const appsRead = count('list_apps');
    const d = await openNew();
    // The tracked apps are read afresh, past the cache.
    expect(count('list_apps')).toBe(appsRead + 1);
    expect(document.activeElement).toBe(within(d).getByPlaceholderText('e.g. Deep work'));

    await type(within(d).getByPlaceholderText('e.g. Deep work'), '  Evening focus  ');
    const chips = ['mon', 'tue', 'wed', 'thu', 'fri', 'sat', 'sun'].map((n) => button(n, d));
    expect(chips.map((c) => c.getAttribute('aria-pressed'))).toEqual(['true', 'true', 'true', 'true', 'true', 'false', 'false']);
    await click(button('mon', d));
    await click(button('sat', d));
    expect(within(d).getByLabelText('From')).toHaveProperty('value', '09:00');
    expect(within(d).getByLabelText('To')).toHaveProperty('value', '17:00');
    await type(within(d).getByLabelText('From'), '19:15');
    await type(within(d).getByLabelText('To'), '21:30');

    await click(button('Add apps', d));
    const search = within(d).getByPlaceholderText('Search 3 apps…');
    await type(search, 'SL');
    expect(within(d).getAllByRole('button', { pressed: false }).map((b) => b.textContent)).toContain('Slack');
    expect(within(d).queryByRole('button', { name: 'Code' })).toBeNull();
    await click(button('Slack', d));
    await type(search, 'zz');
    expect(within(d).getByText('No apps match.')).toBeTruthy();
    await type(search, '');
    await click(button('Code', d));
    expect(button('Slack', d).getAttribute('aria-pressed')).toBe('true');
    expect(within(d).getByText('2 selected')).toBeTruthy();
    await click(button('Done', d));
    expect(within(d).queryByPlaceholderText(/^Search/)).toBeNull();
    expect(button('Remove Slack', d)).toBeTruthy();
    expect(button('Remove Code', d)).toBeTruthy();

    const mark = shell.calls.length;
    await click(button('Create schedule', d));
    expect(calls('insert_schedule')).toEqual([
      {
        name: 'Evening focus',
        enabled: true,
        daysOfWeek: 0b0111110,
        startMinutes: 1155,
        endMinutes: 1290,
        appIdsJson: '[3,1]',
        startDate: null,
        endDate: null,
      },
    ]);
    expect(commandsSince(mark)).toEqual(['insert_schedule']);
    await expectClosed('new-schedule-dialog');
    expect(rowNames()).toEqual(['Deep work', 'Wind down', 'Weekend', 'Evening focus']);
    expect(within(row('Evening focus')).getByText('Blocks Slack and Code')).toBeTruthy();

    // The cached list has it too, so a read before the news cannot bring back the old list.
    const api = await import('../../api');
    const held = (await api.cachedFetch('list_schedules', undefined, api.listSchedules)) as Schedule[];
    expect(held.map((s) => s.name)).toEqual(['Deep work', 'Wind down', 'Weekend', 'Evening focus']);
    expect(commandsSince(mark)).toEqual(['insert_schedule']);
    await act(async () => shell.emit('quorvel://data-changed', { kinds: ['schedules'] }));
    await settle();
    expect(commandsSince(mark)).toEqual(['insert_schedule', 'list_schedules']);
    expect(rowNames()).toEqual(['Deep work', 'Wind down', 'Weekend', 'Evening focus']);
  });

  it('cannot be sent without a name, a day or an app', async () => {
    await renderPage();
    await settle();
    const d = await openNew();
    const create = () => button('Create schedule', d) as HTMLButtonElement;
    expect(create().disabled).toBe(true);

    await type(within(d).getByPlaceholderText('e.g. Deep work'), '   ');
    await click(button('Add apps', d));
    await click(button('Figma', d));
    expect(create().disabled).toBe(true); // a blank name

    await type(within(d).getByPlaceholderText('e.g. Deep work'), 'Focus');
    expect(create().disabled).toBe(false);

    for (const day of ['mon', 'tue', 'wed', 'thu', 'fri']) await click(button(day, d));
    expect(create().disabled).toBe(true); // no day

    await click(button('sun', d));
    await click(button('Remove Figma', d));
    expect(create().disabled).toBe(true); // no app

    await click(create());
    expect(count('insert_schedule')).toBe(0);
  });

  it('shows the backend’s refusal inline and stays open; an emptied time goes out as not-a-number', async () => {
    const insert = deferred<Schedule>();
    answers.insert_schedule = () => insert.promise;
    await renderPage();
    await settle();
    const d = await openNew();
    await type(within(d).getByPlaceholderText('e.g. Deep work'), 'Focus');
    await click(button('Add apps', d));
    await click(button('Code', d));
    await type(within(d).getByLabelText('From'), '');

    await click(button('Create schedule', d));
    expect(calls('insert_schedule')[0]?.startMinutes).toBeNaN();
    expect((button('Creating…', d) as HTMLButtonElement).disabled).toBe(true);

    const reads = count('list_schedules');
    await act(async () => insert.reject('invalid args `startMinutes` for command `insert_schedule`'));
    await settle();
    expect(within(d).getByRole('alert').textContent).toBe('invalid args `startMinutes` for command `insert_schedule`');
    expect(button('Create schedule', d)).toBeTruthy();
    expect(dialog('new-schedule-dialog')).not.toBeNull();
    expect(count('list_schedules')).toBe(reads);
  });

  it('starts over each time it is closed, and says while the apps load or when none are tracked', async () => {
    await renderPage();
    await settle();
    let d = await openNew();
    await type(within(d).getByPlaceholderText('e.g. Deep work'), 'Half done');
    await click(button('sat', d));
    await type(within(d).getByLabelText('To'), '18:00');
    await click(button('Add apps', d));
    await click(button('Slack', d));
    await click(button('Cancel', d));
    await expectClosed('new-schedule-dialog');

    const apps = deferred<never[]>();
    answers.list_apps = () => apps.promise;
    d = await openNew();
    expect(within(d).getByPlaceholderText('e.g. Deep work')).toHaveProperty('value', '');
    expect(button('sat', d).getAttribute('aria-pressed')).toBe('false');
    expect(within(d).getByLabelText('To')).toHaveProperty('value', '17:00');
    expect(within(d).getByText('Loading installed apps…')).toBeTruthy();
    expect(within(d).queryByRole('button', { name: 'Remove Slack' })).toBeNull();

    await act(async () => apps.resolve([]));
    await settle();
    expect(within(d).getByText('Track some apps first on the Apps page, then come back.')).toBeTruthy();
  });

  it('shows a failed read of the apps as its error', async () => {
    await renderPage();
    await settle();
    answers.list_apps = () => {
      throw 'database is locked';
    };
    const d = await openNew();
    expect(within(d).getByRole('alert').textContent).toBe('database is locked');
    expect(within(d).getByText('Track some apps first on the Apps page, then come back.')).toBeTruthy();
  });
});

describe('editing a schedule', () => {
  it('stores the edit as a new schedule with the old switch and dates, then deletes the old one', async () => {
    await renderPage({ warmCache: true });
    await settle();
    await click(button('Edit Weekend'));
    const d = screen.getByTestId('edit-schedule-dialog');
    expect(within(d).getByRole('heading', { name: 'Edit “Weekend”' })).toBeTruthy();
    const name = within(d).getByDisplayValue('Weekend');
    expect(document.activeElement).toBe(name);
    expect(within(d).getByLabelText('From')).toHaveProperty('value', '10:00');
    expect(within(d).getByLabelText('To')).toHaveProperty('value', '16:00');
    expect(['Mon', 'Sat', 'Sun'].map((n) => button(n, d).getAttribute('aria-pressed'))).toEqual(['false', 'true', 'true']);
    expect(button('Sat', d).textContent).toBe('S');
    expect(within(d).getByText('A schedule needs a name, at least one day, and at least one app.')).toBeTruthy();

    await type(name, ' Weekend calm ');
    await click(button('Sun', d));
    await click(button('Mon', d));
    await click(within(d).getByRole('checkbox', { name: 'Figma' }));
    await click(within(d).getByRole('checkbox', { name: 'Code' }));
    await type(within(d).getByLabelText('To'), '');
    expect(within(d).queryByText(/^A schedule needs/)).toBeNull();

    const mark = shell.calls.length;
    await click(button('Save changes', d));
    expect(calls('insert_schedule')).toEqual([
      {
        name: 'Weekend calm',
        enabled: false,
        daysOfWeek: 0b0100001,
        startMinutes: 600,
        endMinutes: 0,
        appIdsJson: '[2,1]',
        startDate: '2026-01-01',
        endDate: '2026-12-31',
      },
    ]);
    expect(calls('delete_schedule')).toEqual([{ id: 3 }]);
    expect(commandsSince(mark)).toEqual(['insert_schedule', 'delete_schedule']);
    await expectClosed('edit-schedule-dialog');
    // A new id, at the end of the list, still switched off.
    expect(rowNames()).toEqual(['Deep work', 'Wind down', 'Weekend calm']);
    expect(row('Weekend calm').dataset.scheduleId).toBe('10');
    expect(switchOf('Weekend calm').getAttribute('aria-checked')).toBe('false');
  });

  it('lists apps that are no longer tracked so they can be dropped', async () => {
    await renderPage();
    await settle();
    await click(button('Edit Wind down'));
    const d = screen.getByTestId('edit-schedule-dialog');
    const gone = ['App #98 — no longer installed', 'App #99 — no longer installed'].map(
      (n) => within(d).getByRole('checkbox', { name: n }) as HTMLInputElement,
    );
    expect(gone.map((c) => c.checked)).toEqual([true, true]);
    expect((within(d).getByRole('checkbox', { name: 'Code' }) as HTMLInputElement).checked).toBe(false);

    await click(gone[0] as HTMLElement);
    await click(gone[1] as HTMLElement);
    expect(within(d).getByText('A schedule needs a name, at least one day, and at least one app.')).toBeTruthy();
    expect((button('Save changes', d) as HTMLButtonElement).disabled).toBe(true);

    // An empty mask cannot be saved either.
    await click(within(d).getByRole('checkbox', { name: 'Slack' }));
    expect((button('Save changes', d) as HTMLButtonElement).disabled).toBe(false);
    for (const day of ['Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat', 'Sun']) await click(button(day, d));
    expect((button('Save changes', d) as HTMLButtonElement).disabled).toBe(true);
  });

  it('keeps the dialog open with the error when the old schedule cannot be deleted', async () => {
    answers.delete_schedule = () => {
      throw 'database is locked';
    };
    await renderPage();
    await settle();
    await click(button('Edit Deep work'));
    const d = screen.getByTestId('edit-schedule-dialog');
    await click(button('Save changes', d));

    expect(count('insert_schedule')).toBe(1);
    expect(within(d).getByRole('alert').textContent).toBe('database is locked');
    expect(dialog('edit-schedule-dialog')).not.toBeNull();
    expect(button('Save changes', d)).toBeTruthy();
  });

  it.each([
    ['an edit', 'edit-schedule-dialog', 'Save changes', 'Saving…', () => click(button('Edit Deep work'))],
    [
      'a new schedule',
      'new-schedule-dialog',
      'Create schedule',
      'Creating…',
      async () => {
        await click(button('Add a new schedule'));
        const d = screen.getByTestId('new-schedule-dialog');
        await type(within(d).getByPlaceholderText('e.g. Deep work'), 'Focus');
        await click(button('Add apps', d));
        await click(button('Code', d));
      },
    ],
  ])('cannot be closed while saving %s', async (_case, testid, save, saving, open) => {
    const insert = deferred<Schedule>();
    answers.insert_schedule = () => insert.promise;
    await renderPage();
    await settle();
    await open();
    const d = screen.getByTestId(testid);
    await click(button(save, d));
    expect(button(saving, d)).toBeTruthy();
    await click(button('Cancel', d));
    await advance(200);
    expect(dialog(testid)).not.toBeNull();
  });

  it('carries nothing from an edit into the next new schedule, nor back', async () => {
    await renderPage();
    await settle();
    await click(button('Edit Deep work'));
    let d = screen.getByTestId('edit-schedule-dialog');
    await type(within(d).getByDisplayValue('Deep work'), 'Changed');
    await click(button('Cancel', d));
    await expectClosed('edit-schedule-dialog');

    await click(button('Add a new schedule'));
    d = screen.getByTestId('new-schedule-dialog');
    expect(within(d).getByRole('heading', { name: 'New schedule' })).toBeTruthy();
    expect(within(d).getByPlaceholderText('e.g. Deep work')).toHaveProperty('value', '');
    expect(within(d).getByLabelText('From')).toHaveProperty('value', '09:00');
    expect(button('mon', d).getAttribute('aria-pressed')).toBe('true');
    await type(within(d).getByPlaceholderText('e.g. Deep work'), 'Half done');
    await click(button('Cancel', d));
    await expectClosed('new-schedule-dialog');

    await click(button('Edit Weekend'));
    d = screen.getByTestId('edit-schedule-dialog');
    expect(within(d).getByDisplayValue('Weekend')).toBeTruthy();
    expect(within(d).getByLabelText('From')).toHaveProperty('value', '10:00');
  });
});

describe('an app tracked while the page is open', () => {
  const NOTEPAD = makeApp(7, '/usr/bin/notepad', { display_name: 'Notepad' });

  // The page read its list when it mounted; the app comes afterwards, from the Apps page.
  it.each([
    [
      'a new schedule',
      async () => {
        await click(button('Add a new schedule'));
        const d = screen.getByTestId('new-schedule-dialog');
        await settle();
        await click(button('Add apps', d));
        return d;
      },
    ],
    [
      'an edited one',
      async () => {
        await click(button('Edit Weekend'));
        return screen.getByTestId('edit-schedule-dialog');
      },
    ],
  ])('is offered to %s without a reload', async (_case, open) => {
    await renderPage({ warmCache: true });
    await settle();
    answers.list_apps = () => [...APPS, NOTEPAD];

    const d = await open();
    await settle();
    expect(within(d).getByText('Notepad')).toBeTruthy();
  });
});

describe('installed apps', () => {
  const installedApp = (display_name: string, display_icon: string, install_location = '') => ({
    display_name,
    publisher: '',
    install_location,
    display_icon,
    kind: 'app',
  });
  // Figma is tracked already (its entry stands for app 2); Zed has two entries for one
  // program; Helix is installed too; Mystery names no program, so nothing could close it.
  const INSTALLED = [
    installedApp('Figma', 'C:\\apps\\figma.exe,0'),
    installedApp('Zed', '/opt/zed/zed'),
    installedApp('Zed (new window)', '/opt/zed/zed'),
    installedApp('Helix', '/usr/bin/hx'),
    installedApp('Mystery', ''),
  ];
  const TRACK_CMDS = new Set(['add_manual_app', 'insert_schedule', 'delete_schedule']);
  const writes = () => shell.calls.filter((c) => TRACK_CMDS.has(c.cmd)).map((c) => c.cmd);

  beforeEach(() => {
    answers.scan_installed_apps = () => INSTALLED;
    let nextAppId = 20;
    answers.add_manual_app = (args) =>
      makeApp(nextAppId++, String(args?.bundleId), { display_name: String(args?.displayName) });
  });

  const listed = (d: HTMLElement) =>
    Array.from(within(d).getByRole('list', { name: 'Apps' }).querySelectorAll('li')).map((li) => li.textContent);

  it('offers the tracked and the installed apps once each, and counts them in the search', async () => {
    await renderPage();
    await settle();
    await click(button('Add a new schedule'));
    const d = screen.getByTestId('new-schedule-dialog');
    await settle();
    await click(button('Add apps', d));
    const search = within(d).getByPlaceholderText('Search 5 apps…');
    expect(listed(d)).toEqual(['Code', 'Figma', 'Helix', 'Slack', 'Zed']);
    await type(search, 'ZE');
    expect(listed(d)).toEqual(['Zed']);
  });

  it.each([
    [
      'a new schedule',
      'new-schedule-dialog',
      async () => {
        await click(button('Add a new schedule'));
        const d = screen.getByTestId('new-schedule-dialog');
        await type(within(d).getByPlaceholderText('e.g. Deep work'), 'Editors off');
        await settle();
        await click(button('Add apps', d));
        await click(button('Slack', d));
        await type(within(d).getByPlaceholderText('Search 5 apps…'), 'ze');
        await click(button('Zed', d));
        await click(button('Done', d));
        expect(button('Remove Zed', d)).toBeTruthy();
        return d;
      },
      'Create schedule',
      '[3,20]',
      ['add_manual_app', 'insert_schedule'],
    ],
    [
      'an edited schedule',
      'edit-schedule-dialog',
      async () => {
        await click(button('Edit Weekend'));
        const d = screen.getByTestId('edit-schedule-dialog');
        await settle();
        await click(within(d).getByRole('checkbox', { name: 'Slack' }));
        await click(within(d).getByRole('checkbox', { name: 'Zed' }));
        return d;
      },
      'Save changes',
      '[3,20]',
      ['add_manual_app', 'insert_schedule', 'delete_schedule'],
    ],
  ])('tracks an installed app picked in %s, then stores the schedule with its id', async (_case, testid, pick, save, ids, order) => {
    await renderPage();
    await settle();
    const d = await pick();
    await click(button(save, d));
    expect(calls('add_manual_app')).toEqual([{ bundleId: '/opt/zed/zed', displayName: 'Zed' }]);
    expect(writes()).toEqual(order);
    expect(calls('insert_schedule')[0]?.appIdsJson).toBe(ids);
    await expectClosed(testid);
  });

  it('stays open with the reason when an app cannot be tracked, and the retry tracks none twice', async () => {
    const tracked = answers.add_manual_app as Answer;
    answers.add_manual_app = (args) => (args?.bundleId === '/usr/bin/hx' ? Promise.reject('disk full') : tracked(args));
    await renderPage();
    await settle();
    await click(button('Add a new schedule'));
    const d = screen.getByTestId('new-schedule-dialog');
    await type(within(d).getByPlaceholderText('e.g. Deep work'), 'Quiet');
    await settle();
    await click(button('Add apps', d));
    await click(button('Zed', d));
    await click(button('Helix', d));

    await click(button('Create schedule', d));
    expect(within(d).getByRole('alert').textContent).toBe('Could not add Helix: disk full');
    expect(count('insert_schedule')).toBe(0);
    expect(dialog('new-schedule-dialog')).not.toBeNull();
    // Zed is tracked now and stays picked, by its id.
    expect(button('Zed', d).getAttribute('aria-pressed')).toBe('true');
    expect(button('Remove Zed', d)).toBeTruthy();

    answers.add_manual_app = tracked;
    await click(button('Create schedule', d));
    expect(calls('add_manual_app').map((a) => a?.bundleId)).toEqual(['/opt/zed/zed', '/usr/bin/hx', '/usr/bin/hx']);
    expect(calls('insert_schedule').map((a) => a?.appIdsJson)).toEqual(['[20,21]']);
    await expectClosed('new-schedule-dialog');
  });
});

describe('deleting a schedule', () => {
  it('asks first, deletes, and shows the list without it before the news reads it', async () => {
    await renderPage({ warmCache: true });
    await settle();
    await click(button('Delete Deep work'));
    let d = screen.getByTestId('delete-schedule-dialog');
    expect(within(d).getByRole('heading', { name: 'Delete “Deep work”?' })).toBeTruthy();
    expect(within(d).getByText('The schedule goes away. Your apps and their daily limits stay exactly as they are.')).toBeTruthy();
    expect(
      within(d).getByText('The rule stops running straight away. Your apps and their daily limits stay exactly as they are.'),
    ).toBeTruthy();
    await click(button('Keep it', d));
    await expectClosed('delete-schedule-dialog');
    expect(count('delete_schedule')).toBe(0);

    await click(button('Delete Deep work'));
    d = screen.getByTestId('delete-schedule-dialog');
    const mark = shell.calls.length;
    await click(button('Delete schedule', d));
    expect(calls('delete_schedule')).toEqual([{ id: 1 }]);
    expect(commandsSince(mark)).toEqual(['delete_schedule']);
    await expectClosed('delete-schedule-dialog');
    expect(rowNames()).toEqual(['Wind down', 'Weekend']);
    expect(screen.getByText('2 schedules · 0 live right now')).toBeTruthy();
  });

  it('stays open while busy and after a failure, which goes to the console', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const removal = deferred<null>();
    answers.delete_schedule = () => removal.promise;
    const { toasts } = await renderPage();
    await settle();
    await click(button('Delete Weekend'));
    const d = screen.getByTestId('delete-schedule-dialog');
    await click(button('Delete schedule', d));
    expect(button('Deleting…', d)).toBeTruthy();
    await click(button('Keep it', d));
    await act(async () => {
      fireEvent.keyDown(window, { key: 'Escape' });
    });
    await advance(200);
    expect(dialog('delete-schedule-dialog')).not.toBeNull();

    const reads = count('list_schedules');
    await act(async () => removal.reject('database is locked'));
    await settle();
    expect(error).toHaveBeenCalledWith('[schedule] failed to delete:', 'database is locked');
    expect(dialog('delete-schedule-dialog')).not.toBeNull();
    expect(button('Delete schedule', d)).toBeTruthy();
    expect(count('list_schedules')).toBe(reads);
    expect(rowNames()).toContain('Weekend');
    expect(toasts()).toEqual([]);
  });
});

describe('a change made elsewhere', () => {
  it('is read and shown as soon as the backend says schedules changed, though the cached list is young', async () => {
    await renderPage({ warmCache: true });
    await settle();
    expect(rowNames()).toEqual(['Deep work', 'Wind down', 'Weekend']);
    const reads = count('list_schedules');
    // A context rule or another window stored one; nothing this page did.
    stored = [...stored, record(9, 'Night owl', { start_minutes: 1380, end_minutes: 420 })];

    // News of other kinds leaves the list alone.
    await act(async () => shell.emit('quorvel://data-changed', { kinds: ['usage', 'site_time'] }));
    await settle();
    expect(count('list_schedules')).toBe(reads);

    await act(async () => shell.emit('quorvel://data-changed', { kinds: ['schedules'] }));
    await settle();
    expect(count('list_schedules')).toBe(reads + 1);
    expect(rowNames()).toEqual(['Deep work', 'Wind down', 'Weekend', 'Night owl']);
  });
});
