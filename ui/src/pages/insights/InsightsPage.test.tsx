import { act, cleanup, render, screen, within } from '@testing-library/react';
import { Profiler } from 'react';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

import type { App, AppTime, DailySeconds } from '../../api';
import { deferred, installFakeShell, removeFakeShell, type FakeShell } from '../../test/fakeShell';
import { makeApp, topApp } from '../../test/fixtures';
import { settle, windowFocus } from '../../test/react';
import { addDays, dayList } from './days';
import type { MonthChartProps } from './MonthChart';

// The chart library is tested with the chart itself; here a stand-in shows what it was given.
vi.mock('./MonthChart', () => ({
  MonthChart: ({ data }: MonthChartProps) => (
    <div data-testid="month-chart">{data.map((d) => `${d.date}=${d.minutes}`).join(' ')}</div>
  ),
}));

const NOW = new Date(2026, 2, 9, 10, 0).getTime();
const TODAY = '2026-03-09';
const YEAR_START = '2025-03-10';
const BOOT_START = '2025-12-10';

let shell: FakeShell;
type Answer = (args: Record<string, unknown> | undefined) => unknown;
let answers: Record<string, Answer>;

/** Rows of `minutes(i)` for the `count` days ending today. */
const daily = (count: number, minutes: (i: number) => number): DailySeconds[] =>
  dayList(TODAY, count).map((date, i) => ({ date, seconds: minutes(i) * 60 }));

const TOP: AppTime[] = [
  topApp('c:\\apps\\code.exe', 'Code', 3600),
  topApp('c:\\apps\\chrome.exe', 'Google Chrome', 1800),
  topApp('c:\\apps\\discord.exe', 'Discord', 1800),
];
const APPS: App[] = [makeApp(1, 'C:\\Apps\\Code.exe', { category: 'work' })];

const calls = (cmd: string) => shell.calls.filter((c) => c.cmd === cmd).map((c) => c.args);
const READS = ['get_top_apps_today', 'get_daily_foreground_seconds', 'list_apps'] as const;
const readCounts = () => READS.map((cmd) => calls(cmd).length);
const cells = (container: HTMLElement) => [...container.querySelectorAll('rect[class^="heatmap-cell-l"]')];
const card = (name: string) => screen.getByRole('region', { name });

async function loadModules() {
  vi.resetModules();
  const api = await import('../../api');
  const { InsightsPage } = await import('../InsightsPage');
  return { api, InsightsPage };
}

/** Past the frame that shows the page's first content: the chart and the year's cells follow it. */
async function afterFirstPaint() {
  await act(() => new Promise<void>((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0))));
  await settle();
}

async function renderPage() {
  const { api, InsightsPage } = await loadModules();
  const view = render(<InsightsPage />);
  await settle();
  await afterFirstPaint();
  return { api, view };
}

async function tick(total: number) {
  await act(async () => shell.emit('quorvel://usage-tick', { total_today_seconds: total }));
  await settle();
}

let focus: (on: boolean) => Promise<void>;

async function advance(ms: number) {
  await act(async () => {
    vi.advanceTimersByTime(ms);
  });
  await settle();
}

// The first import transforms the whole page; later ones only evaluate it again.
beforeAll(async () => {
  await import('../InsightsPage');
}, 30000);

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['Date', 'setInterval', 'clearInterval'] });
  vi.setSystemTime(NOW);
  // jsdom's frames run on the interval timer faked above: frames as plain timeouts instead.
  vi.stubGlobal('requestAnimationFrame', (cb: FrameRequestCallback) => setTimeout(() => cb(performance.now()), 16));
  vi.stubGlobal('cancelAnimationFrame', (id: number) => clearTimeout(id));
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  focus = windowFocus();
  shell = installFakeShell();
  answers = {
    get_top_apps_today: () => TOP,
    get_daily_foreground_seconds: () => daily(365, (i) => i % 10),
    list_apps: () => APPS,
  };
  shell.answer = (cmd, args) => answers[cmd]?.(args) ?? null;
});

afterEach(() => {
  cleanup();
  removeFakeShell();
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe('reads', () => {
  it('asks for today’s top 50, a year of daily totals and the tracked apps, and caches the year', async () => {
    const { api } = await renderPage();
    expect(calls('get_top_apps_today')).toEqual([{ limit: 50 }]);
    expect(calls('get_daily_foreground_seconds')).toEqual([{ startDate: YEAR_START, endDate: TODAY }]);
    expect(calls('list_apps')).toEqual([{}]);
    expect(api.getCachedValue(`get_daily_foreground_seconds:${YEAR_START}:${TODAY}`)).toHaveLength(365);
    expect(api.getCachedValue('list_apps')).toEqual(APPS);
  });

  it('opens on the prefetched 90 days and cached apps, then takes the year when it arrives', async () => {
    const { api, InsightsPage } = await loadModules();
    // What the start-up prefetch leaves behind: 60 minutes on each of the last 90 days.
    api.prefetch('get_daily_foreground_seconds', undefined, async () => daily(90, () => 60), {
      key: `get_daily_foreground_seconds:${BOOT_START}:${TODAY}`,
    });
    api.prefetch('list_apps', undefined, async () => APPS);
    await settle();
    const year = deferred<DailySeconds[]>();
    answers.get_daily_foreground_seconds = () => year.promise;

    render(<InsightsPage />);
    expect(screen.getByTestId('insights-average').textContent).toBe('1 h');
    await settle();
    // The three reads are stored together, so today's apps wait for the year as well.
    expect(within(card('Top apps today')).getByText('No usage yet')).toBeTruthy();

    await act(async () => year.resolve(daily(365, () => 30)));
    await settle();
    expect(screen.getByTestId('insights-average').textContent).toBe('30 m');
    // Code is tracked as work; by its name alone it would be "Other".
    expect(within(card('Top apps today')).getByText('Work')).toBeTruthy();
    // Both answers stay in the shared cache, each under its own key.
    expect(api.getCachedValue(`get_daily_foreground_seconds:${BOOT_START}:${TODAY}`)).toHaveLength(90);
    expect(api.getCachedValue(`get_daily_foreground_seconds:${YEAR_START}:${TODAY}`)).toHaveLength(365);
  });

  it('refreshes on each usage tick and once back after 15 s, totals and apps at most every 30 s, until unmounted', async () => {
    const { view } = await renderPage();
    expect(readCounts()).toEqual([1, 1, 1]);

    // Away for less than the period: nothing to catch up on.
    await focus(false);
    await advance(14000);
    await focus(true);
    expect(readCounts()).toEqual([1, 1, 1]);

    // Shown and in front, nothing is due: no read, whatever the time.
    await advance(60000);
    expect(readCounts()).toEqual([1, 1, 1]);
    // Back after the period: one read, and past 30 s the cache asks the backend again.
    await focus(false);
    await focus(true);
    expect(readCounts()).toEqual([2, 2, 2]);

    await advance(1000);
    await tick(60);
    expect(readCounts()).toEqual([3, 2, 2]);
    await advance(30000);
    await tick(61);
    expect(readCounts()).toEqual([4, 3, 3]);

    view.unmount();
    await tick(62);
    await advance(60000);
    expect(readCounts()).toEqual([4, 3, 3]);
  });

  it('renders nothing for an answer equal to the one shown, and keeps the year’s cells when only today’s apps move', async () => {
    const { InsightsPage } = await loadModules();
    const commits = { count: 0 };
    const view = render(
      <Profiler id="insights" onRender={() => (commits.count += 1)}>
        <InsightsPage />
      </Profiler>,
    );
    await settle();
    await afterFirstPaint();
    const news = async () => {
      await act(async () => shell.emit('quorvel://data-changed', { kinds: ['apps'] }));
      await settle();
    };
    const before = cells(view.container);
    const reads = readCounts();

    commits.count = 0;
    await news();
    expect(readCounts()).not.toEqual(reads);
    expect(commits.count).toBe(0);

    answers.get_top_apps_today = () => [{ ...TOP[0]!, seconds: 7200 }, ...TOP.slice(1)];
    await news();
    expect(commits.count).toBeGreaterThan(0);
    expect(within(card('Top apps today')).getByText('2 h')).toBeTruthy();
    const after = cells(view.container);
    expect(after).toHaveLength(365);
    expect(after.every((cell, i) => cell === before[i])).toBe(true);
  });

  it('counts a failed read as empty and reports nothing', async () => {
    const { api } = await renderPage();
    expect(within(card('Top apps today')).getByText('Code')).toBeTruthy();

    answers.get_top_apps_today = () => Promise.reject('database is locked');
    await tick(60);

    const top = card('Top apps today');
    expect(within(top).getByText('No usage yet')).toBeTruthy();
    expect(within(top).getByText('0 m tracked so far')).toBeTruthy();
    expect(screen.getByText('Nothing on device yet today. The bar fills in as you use apps.')).toBeTruthy();
    expect(screen.queryByRole('alert')).toBeNull();
    const { useToasts } = await import('../../stores/toasts');
    expect(useToasts.getState().toasts).toEqual([]);
    // The year is still there: only the failed read went empty.
    expect(api.getCachedValue(`get_daily_foreground_seconds:${YEAR_START}:${TODAY}`)).toHaveLength(365);
  });
});

describe('figures', () => {
  it('shows the week, today’s apps and categories and the 30 days', async () => {
    // This week 10 minutes a day except 70 today; the week before 5 a day.
    answers.get_daily_foreground_seconds = () => [
      ...dayList(addDays(TODAY, -7), 7).map((date) => ({ date, seconds: 300 })),
      ...dayList(addDays(TODAY, -1), 6).map((date) => ({ date, seconds: 600 })),
      { date: TODAY, seconds: 4200 },
    ];
    await renderPage();

    expect(screen.getByTestId('insights-average').textContent).toBe('19 m');
    expect(screen.getByText('280% more than last week')).toBeTruthy();
    expect(screen.getByRole('img', { name: 'Time on device per day, last 7 days' })).toBeTruthy();
    expect(screen.getByText('Monday, Mar 9')).toBeTruthy();
    expect(screen.getByText('Tuesday, Mar 3')).toBeTruthy();

    const top = card('Top apps today');
    expect(within(top).getByText('2 h tracked so far')).toBeTruthy();
    const lines = within(top)
      .getAllByRole('listitem')
      .map((li) => li.textContent);
    expect(lines).toEqual(['CodeWork1 h', 'Google ChromeBrowsers30 m', 'DiscordSocial30 m']);

    expect(
      within(card('Where your time went today')).getByRole('img', {
        name: 'Share of today by category: Work 50%, Social 25%, Browsers 25%',
      }),
    ).toBeTruthy();

    const month = card('Time on device per day');
    expect(
      within(month).getByRole('img', {
        name: 'Time on device per day for the last 30 days. Highest 1 h 10 m on Monday, Mar 9. Lowest 0 m on Sunday, Feb 8.',
      }),
    ).toBeTruthy();
    expect(within(month).getByTestId('month-chart').textContent?.split(' ')).toHaveLength(30);
    expect(
      within(month).getByText(
        'Every day is on the same scale — Sunday, Feb 8 really was lighter than Monday, Mar 9.',
      ),
    ).toBeTruthy();
  });

  it('draws 365 heat-map cells from a year of data, each at its level', async () => {
    // Two days of each level, the rest empty; the busiest is the earlier of the two 8-hour days.
    const minutes = [0, 30, 120, 300, 600];
    const heavy = new Map(minutes.flatMap((m, level) => [[level * 2, m], [level * 2 + 100, m]] as const));
    answers.get_daily_foreground_seconds = () => daily(365, (i) => heavy.get(i) ?? 0);
    const { view } = await renderPage();

    const drawn = cells(view.container);
    expect(drawn).toHaveLength(365);
    const levelCount = (level: number) =>
      drawn.filter((c) => c.getAttribute('class') === `heatmap-cell-l${level}`).length;
    expect([0, 1, 2, 3, 4].map(levelCount)).toEqual([357, 2, 2, 2, 2]);
    expect(drawn[0]?.getAttribute('data-date')).toBe(YEAR_START);
    expect(drawn[8]?.querySelector('title')?.textContent).toBe('2025-03-18: 10 h on device');
    expect(drawn[364]?.getAttribute('data-date')).toBe(TODAY);

    const heat = card('Time on device, day by day');
    expect(
      within(heat).getByRole('img', {
        name: 'Time on device per day, Mon, Mar 10 – Mon, Mar 9. Busiest day 10 h on Tue, Mar 18. Total 35 h across 365 days.',
      }),
    ).toBeTruthy();
    expect(within(heat).getByText('Busiest day: 10 h on Tue, Mar 18. 35 h in total.')).toBeTruthy();
  });

  it('shows the empty texts, and still a full year of cells, when nothing was recorded', async () => {
    answers = {};
    const { view } = await renderPage();

    const top = card('Top apps today');
    expect(within(top).getByText('No usage yet')).toBeTruthy();
    expect(within(top).getByText('Once you use an app, it will show up here.')).toBeTruthy();
    expect(within(top).getByText('0 m tracked so far')).toBeTruthy();
    expect(screen.getByText('Nothing on device yet today. The bar fills in as you use apps.')).toBeTruthy();
    expect(screen.getByText('the same as last week')).toBeTruthy();
    expect(cells(view.container)).toHaveLength(365);
    expect(cells(view.container).every((c) => c.getAttribute('class') === 'heatmap-cell-l0')).toBe(true);
    expect(screen.getByText('No time recorded in this window yet.')).toBeTruthy();
  });
});

describe('the chart', () => {
  it('stands a placeholder in until the chart has loaded and the first content is painted, then a loaded one without a new load', async () => {
    const { InsightsPage } = await loadModules();
    const first = render(<InsightsPage />);
    expect(screen.getByTestId('chart-placeholder')).toBeTruthy();
    await settle();
    await afterFirstPaint();
    expect(screen.queryByTestId('chart-placeholder')).toBeNull();
    first.unmount();

    render(<InsightsPage />);
    expect(screen.getByTestId('chart-placeholder')).toBeTruthy();
    await afterFirstPaint();
    expect(screen.getByTestId('month-chart')).toBeTruthy();
  });
});

describe('while the page is hidden', () => {
  it('lets go of the chart and the year’s cells in their boxes, and draws them again after the first paint once shown', async () => {
    const { InsightsPage } = await loadModules();
    const { PageWeightContext } = await import('../../hooks/usePageWeight');
    const page = (kept: boolean) => (
      <PageWeightContext.Provider value={kept}>
        <InsightsPage />
      </PageWeightContext.Provider>
    );
    const view = render(page(true));
    await settle();
    await afterFirstPaint();
    const drawn = screen.getByTestId('month-chart').textContent;
    const map = view.container.querySelector('svg.insights-heat__map');
    expect(cells(view.container)).toHaveLength(365);

    view.rerender(page(false));
    await settle();
    expect(screen.queryByTestId('month-chart')).toBeNull();
    expect(screen.getByTestId('chart-placeholder')).toBeTruthy();
    expect(cells(view.container)).toHaveLength(0);
    // The boxes stay, at their size: nothing below moves and the scroll position holds.
    expect(view.container.querySelector('svg.insights-heat__map')).toBe(map);
    // The figures built from the reads stay with the page.
    expect(within(card('Top apps today')).getByText('Code')).toBeTruthy();

    const reads = readCounts();
    view.rerender(page(true));
    expect(screen.getByTestId('chart-placeholder')).toBeTruthy();
    await settle();
    await afterFirstPaint();
    expect(screen.getByTestId('month-chart').textContent).toBe(drawn);
    expect(cells(view.container)).toHaveLength(365);
    // Built again from what the page kept, without reading anew.
    expect(readCounts()).toEqual(reads);
  });
});

describe('first content first', () => {
  afterEach(() => vi.doUnmock('./MonthChart'));

  it('shows the head and the tiles while the chart module is still on its way, and the year’s cells after the first paint', async () => {
    const chartModule = deferred<void>();
    vi.doMock('./MonthChart', async () => {
      await chartModule.promise;
      return { MonthChart: () => <div data-testid="month-chart" /> };
    });
    const { InsightsPage } = await loadModules();
    const view = render(<InsightsPage />);
    await settle();

    // The first content: the head, the week's tile, today's apps and categories, with figures.
    expect(screen.getByText('Your time, gently surfaced.')).toBeTruthy();
    expect(screen.getByTestId('insights-average').textContent).not.toBe('');
    expect(within(card('Top apps today')).getByText('Code')).toBeTruthy();
    expect(screen.getByTestId('chart-placeholder')).toBeTruthy();
    const map = view.container.querySelector('svg.insights-heat__map');
    const box = map?.getAttribute('viewBox');
    expect(cells(view.container)).toHaveLength(0);

    await afterFirstPaint();
    // The cells are drawn into the same box: the card keeps its size.
    expect(cells(view.container)).toHaveLength(365);
    expect(view.container.querySelector('svg.insights-heat__map')).toBe(map);
    expect(map?.getAttribute('viewBox')).toBe(box);
    // Still no chart: its module has not arrived.
    expect(screen.getByTestId('chart-placeholder')).toBeTruthy();

    await act(async () => chartModule.resolve());
    await settle();
    expect(screen.queryByTestId('chart-placeholder')).toBeNull();
    expect(screen.getByTestId('month-chart')).toBeTruthy();
  });
});
