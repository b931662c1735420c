import { Profiler } from 'react';
import { act, cleanup, render, screen, within } from '@testing-library/react';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

import type { App, AppTime, BlockedWebsite, SiteTime } from '../../api';
import { installFakeShell, removeFakeShell, type FakeShell } from '../../test/fakeShell';

const NOW = new Date(2026, 2, 9, 10, 0).getTime();
const TODAY = '2026-03-09';

let shell: FakeShell;
type Answer = (args: Record<string, unknown> | undefined) => unknown;
let answers: Record<string, Answer>;

const slack: App = {
  id: 3,
  bundle_id: 'c:\\apps\\slack.exe',
  display_name: 'Slack',
  category: 'work',
  daily_limit_minutes: 30,
  block_mode: 'hard',
  daily_limit_extra_minutes: 5,
  daily_limit_extra_date: TODAY,
  block_days_of_week: 127,
  block_warning_minutes: 5,
};

const TOP: AppTime[] = [
  { bundle_id: 'c:\\apps\\slack.exe', display_name: 'Slack', seconds: 1500, is_tracked: true },
  { bundle_id: 'c:\\apps\\notes.exe', display_name: 'Notes', seconds: 900, is_tracked: false },
];
const SITES: SiteTime[] = [{ date: TODAY, domain: 'example.org', seconds: 600, last_seen_at: '' }];
const blockedRow = (id: number, domain: string): BlockedWebsite => ({ id, domain, added_at: '', unblocked_until: null });

async function renderPage() {
  vi.resetModules();
  const { DashboardPage } = await import('../DashboardPage');
  const { useToasts } = await import('../../stores/toasts');
  render(<DashboardPage />);
  await settle();
  return {
    toasts: () =>
      useToasts.getState().toasts.map(({ kind, title, body, durationMs }) => ({ kind, title, body, durationMs })),
  };
}



// The calls of the flows under test, without icon, favicon and event traffic.
const FLOW = new Set([
  'add_blocked_website',
  'list_blocked_websites',
  'apply_stored_blocklist',
  'save_app_limit',
  'list_apps',
]);
const lastFlowCalls = (n: number) =>
  shell.calls
    .filter((c) => FLOW.has(c.cmd))
    .slice(-n)
    .map((c) => [c.cmd, c.args]);
const calls = (cmd: string) => shell.calls.filter((c) => c.cmd === cmd).map((c) => c.args);
const button = (name: string) => screen.getByRole('button', { name });

// The first import transforms the whole page; later ones only evaluate it again.
beforeAll(async () => {
  await import('../DashboardPage');
}, 30000);
import { click, settle, windowFocus } from '../../test/react';

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['Date', 'setInterval', 'clearInterval', 'setTimeout', 'clearTimeout'] });
  vi.setSystemTime(NOW);
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  shell = installFakeShell();
  answers = {
    get_top_apps_today: () => TOP,
    list_apps: () => [slack],
    get_today_sites_by_time: () => SITES,
    list_blocked_websites: () => [blockedRow(1, 'x.com')],
  };
  shell.answer = (cmd, args) => answers[cmd]?.(args) ?? null;
});

afterEach(() => {
  cleanup();
  removeFakeShell();
  vi.useRealTimers();
});

describe('blocking a site from the list', () => {
  it('stores it, then has the backend apply the blocklist as stored now, with no read of its own', async () => {
    const { toasts } = await renderPage();

    await click(button('Block example.org'));

    expect(lastFlowCalls(3)).toEqual([
      ['list_blocked_websites', {}],
      ['add_blocked_website', { domain: 'example.org' }],
      ['apply_stored_blocklist', {}],
    ]);
    expect(toasts()).toEqual([{ kind: 'success', title: 'Blocked example.org', body: undefined, durationMs: 4000 }]);
    const list = screen.getByRole('region', { name: 'Top apps and sites' });
    const row = within(list).getByText('example.org', { selector: '.row-title' }).closest('li') as HTMLElement;
    expect(within(row).getByText('Blocked')).toBeTruthy();
  });

  it.each<[string, Answer, string, string]>([
    [
      'the stored list cannot be read',
      () => Promise.reject('database is locked'),
      'Could not apply blocklist',
      'database is locked',
    ],
    [
      'the hosts file needs administrator rights',
      () => Promise.reject('Access is denied: run as Administrator'),
      'Saved, but permission needed',
      "Allow Quorvel's request for permission to apply the block to the hosts file.",
    ],
    [
      // A lock says "permission denied" too, but no rights would lift it: its own words show.
      'the hosts file keeps a locked site',
      () => Promise.reject("permission denied: x.com is locked until 23:00. It can't be unblocked before then."),
      'Could not apply blocklist',
      "permission denied: x.com is locked until 23:00. It can't be unblocked before then.",
    ],
  ])('warns when %s, and keeps the domain blocked on the page', async (_case, failing, title, body) => {
    const { toasts } = await renderPage();
    answers.apply_stored_blocklist = failing;

    await click(button('Block example.org'));

    expect(calls('apply_stored_blocklist')).toHaveLength(1);
    expect(toasts()).toEqual([{ kind: 'warning', title, body, durationMs: 4000 }]);
    expect(screen.queryByRole('button', { name: 'Block example.org' })).toBeNull();
    // It joins the blocked sites of "Limits today" as well.
    expect(button('Manage the block on example.org')).toBeTruthy();
  });

  it('leaves everything as it was when the domain cannot be stored', async () => {
    const { toasts } = await renderPage();
    answers.add_blocked_website = () => Promise.reject('UNIQUE constraint failed');
    await click(button('Block example.org'));
    expect(calls('apply_stored_blocklist')).toHaveLength(0);
    expect(toasts()).toEqual([
      { kind: 'error', title: 'Could not update blocklist', body: 'UNIQUE constraint failed', durationMs: 4000 },
    ]);
    expect(button('Block example.org')).toBeTruthy();
  });
});

describe('the tracked apps', () => {
  it('reads the top apps again after a usage tick, keeping the tracked apps when their read fails', async () => {
    await renderPage();
    expect(button('Edit the limit on Slack, currently 30 m every day')).toBeTruthy();
    const { invalidateCache } = await import('../../api');
    invalidateCache('list_apps');
    answers.list_apps = () => Promise.reject('database is locked');
    answers.get_top_apps_today = () => [{ ...TOP[0], seconds: 1700 }, TOP[1]];
    const reads = calls('get_top_apps_today').length;

    await act(async () => shell.emit('quorvel://usage-tick', { total_today_seconds: 4000 }));
    await act(async () => vi.advanceTimersByTime(10000));
    await settle();

    expect(calls('get_top_apps_today')).toHaveLength(reads + 1);
    expect(calls('list_apps').length).toBeGreaterThan(0);
    expect(screen.getByText('28 m')).toBeTruthy();
    expect(button('Edit the limit on Slack, currently 30 m every day')).toBeTruthy();
  });

  it('extends from "Limits today" and states the limit in force, keeping the list when its refresh fails', async () => {
    const { toasts } = await renderPage();
    answers.add_daily_limit_extra = () => ({ new_extra: 10, capped: false });
    answers.list_apps = () => Promise.reject('database is locked');

    await click(button('Extend Slack by 5 minutes'));

    expect(calls('add_daily_limit_extra')).toEqual([{ id: 3, minutes: 5 }]);
    expect(toasts()).toEqual([
      {
        kind: 'success',
        title: 'Extended +5 min for Slack',
        body: "Slack's effective limit is now 40m. Resets at midnight.",
        durationMs: 4000,
      },
    ]);
    expect(button('Extend Slack by 5 minutes')).toBeTruthy();
  });

  it('lists a soft limit in "Limits today" beside a hard one and a hard block', async () => {
    answers.list_apps = () => [
      slack,
      {
        ...slack,
        id: 4,
        bundle_id: 'c:\\apps\\notes.exe',
        display_name: 'Notes',
        block_mode: 'soft',
        daily_limit_minutes: 20,
        daily_limit_extra_minutes: 0,
      },
      { ...slack, id: 5, bundle_id: 'c:\\apps\\game.exe', display_name: 'Game', daily_limit_minutes: null },
    ];
    await renderPage();
    const card = within(screen.getByRole('region', { name: 'Limits today' }));

    expect(card.getByText('3 apps and 1 site have a rule')).toBeTruthy();
    const notes = card.getByText('Notes').closest('li') as HTMLElement;
    expect(within(notes).getByText('On track')).toBeTruthy();
    expect(within(notes).getByText('15 m / 20 m')).toBeTruthy();
    expect(within(notes).getByRole('button', { name: 'Extend Notes by 5 minutes' })).toBeTruthy();
  });

  it('says so when an extension fails', async () => {
    const { toasts } = await renderPage();
    answers.add_daily_limit_extra = () => Promise.reject('no such app');
    await click(button('Extend Slack by 5 minutes'));
    expect(toasts()).toEqual([{ kind: 'error', title: 'Could not extend Slack', body: 'no such app', durationMs: 6000 }]);
  });
});

describe('the daily-limit dialog from the list', () => {
  it('tracks an untracked app first, saves the limit and shows the app it answered; the news reads once', async () => {
    const { toasts } = await renderPage();
    const notes: App = { ...slack, id: 9, bundle_id: 'c:\\apps\\notes.exe', display_name: 'Notes' };
    answers.save_app_limit = () => ({ ...notes, daily_limit_minutes: 60 });

    await click(button('Set a limit on Notes'));
    expect(screen.getByRole('dialog', { name: 'Set a limit on Notes' })).toBeTruthy();
    answers.list_apps = () => [slack, { ...notes, daily_limit_minutes: 60 }];
    const reads = calls('list_apps').length;
    await click(button('Set limit'));

    expect(lastFlowCalls(1)).toEqual([
      [
        'save_app_limit',
        {
          id: null,
          bundleId: 'c:\\apps\\notes.exe',
          displayName: 'Notes',
          category: null,
          minutes: 60,
          daysOfWeek: 127,
          warningMinutes: 5,
          blockMode: 'soft',
        },
      ],
    ]);
    expect(toasts()).toEqual([{ kind: 'success', title: 'Set 1 hour limit on Notes', body: undefined, durationMs: 4000 }]);
    expect(button('Edit the limit on Notes, currently 1 h every day')).toBeTruthy();
    expect(calls('list_apps')).toHaveLength(reads);

    // The cached list holds the change too: a read before the news does not bring back the old one.
    const { cachedFetch, listApps } = await import('../../api');
    const held = (await cachedFetch('list_apps', undefined, listApps, { ttlMs: 60_000 })) as App[];
    expect(held.map((app) => [app.id, app.daily_limit_minutes])).toEqual([
      [3, 30],
      [9, 60],
    ]);
    await act(async () => shell.emit('quorvel://data-changed', { kinds: ['apps', 'limits'] }));
    await settle();
    expect(calls('list_apps')).toHaveLength(reads + 1);
    expect(button('Edit the limit on Notes, currently 1 h every day')).toBeTruthy();
  });

  it('removes the limit of a tracked app', async () => {
    answers.save_app_limit = () => ({ ...slack, daily_limit_minutes: null, block_mode: 'none' });
    const { toasts } = await renderPage();
    await click(button('Edit the limit on Slack, currently 30 m every day'));
    const reads = calls('list_apps').length;
    await click(button('Remove limit'));
    expect(lastFlowCalls(1)).toEqual([
      [
        'save_app_limit',
        {
          id: 3,
          bundleId: null,
          displayName: null,
          category: null,
          minutes: null,
          daysOfWeek: null,
          warningMinutes: null,
          blockMode: null,
        },
      ],
    ]);
    expect(calls('list_apps')).toHaveLength(reads);
    expect(button('Set a limit on Slack')).toBeTruthy();
    expect(toasts()).toEqual([{ kind: 'info', title: 'Removed the limit on Slack', body: undefined, durationMs: 4000 }]);
  });

  it('keeps the dialog open when saving fails', async () => {
    const { toasts } = await renderPage();
    answers.save_app_limit = () => Promise.reject('database is locked');
    await click(button('Edit the limit on Slack, currently 30 m every day'));
    await click(button('Save limit'));
    expect(toasts()).toEqual([
      { kind: 'error', title: 'Could not save block schedule', body: 'database is locked', durationMs: 6000 },
    ]);
    expect(screen.getByRole('dialog', { name: 'Edit limit · Slack' })).toBeTruthy();
  });
});

describe('the website suggestion', () => {
  const suggestion = { domain: 'news.site', visit_count: 9, last_visit_at: '', browsers: [], kind: 'high_frequency' };

  it('asks again when a block changes the blocked sites, and a dismissed card stays gone', async () => {
    answers.get_website_suggestion = () => suggestion;
    await renderPage();
    expect(screen.getByText('news.site — 9 visits today')).toBeTruthy();
    const asked = calls('get_website_suggestion').length;

    await click(button('Block example.org'));
    expect(calls('get_website_suggestion')).toHaveLength(asked + 1);

    await click(button('Not now'));
    expect(screen.queryByTestId('suggestion-card')).toBeNull();
    // Five minutes on, the backend is asked again; it no longer offers the snoozed domain.
    answers.get_website_suggestion = () => null;
    await act(async () => vi.advanceTimersByTime(300000));
    await settle();
    expect(calls('get_website_suggestion')).toHaveLength(asked + 2);
    expect(screen.queryByTestId('suggestion-card')).toBeNull();
  });
});

describe('the blocked sites changing elsewhere', () => {
  const blocklistChanged = async () => {
    await act(async () => shell.emit('quorvel://data-changed', { kinds: ['blocklist'] }));
    await settle();
  };
  const limitsCard = () => screen.getByRole('region', { name: 'Limits today' });
  const blockedInCard = () =>
    within(limitsCard())
      .queryAllByRole('button', { name: /^Manage the block on / })
      .map((b) => b.getAttribute('aria-label'));

  it('reads the stored list afresh and shows it instead of the cached one, on this page and one opened later', async () => {
    answers.get_website_suggestion = () => null;
    await renderPage();
    expect(blockedInCard()).toEqual(['Manage the block on x.com']);
    const asked = calls('get_website_suggestion').length;
    // Another page blocked example.org and x.com's timed block ended.
    answers.list_blocked_websites = () => [blockedRow(2, 'example.org')];

    await blocklistChanged();

    expect(blockedInCard()).toEqual(['Manage the block on example.org']);
    const list = screen.getByRole('region', { name: 'Top apps and sites' });
    const row = within(list).getByText('example.org', { selector: '.row-title' }).closest('li') as HTMLElement;
    expect(within(row).getByText('Blocked')).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Block example.org' })).toBeNull();
    // A new set of blocked sites may retire the suggestion: it is asked for again.
    expect(calls('get_website_suggestion')).toHaveLength(asked + 1);

    // The cached copy went with the event, so a Today page mounted now does not start from it.
    cleanup();
    const { DashboardPage } = await import('../DashboardPage');
    render(<DashboardPage />);
    await settle();
    expect(blockedInCard()).toEqual(['Manage the block on example.org']);
  });

  it.each<[string, Answer]>([
    ['fails', () => Promise.reject('database is locked')],
    ['answers no list', () => null],
  ])('keeps the sites shown when the read after the event %s', async (_case, failing) => {
    await renderPage();
    const reads = calls('list_blocked_websites').length;
    answers.list_blocked_websites = failing;

    await blocklistChanged();

    expect(calls('list_blocked_websites')).toHaveLength(reads + 1);
    expect(blockedInCard()).toEqual(['Manage the block on x.com']);
    expect(button('Block example.org')).toBeTruthy();
  });
});

describe('a blocked site unblocked for a while', () => {
  const limitsCard = () => screen.getByRole('region', { name: 'Limits today' });
  const cardRow = (domain: string) =>
    within(limitsCard()).getByRole('button', { name: `Manage the block on ${domain}` }).closest('li') as HTMLElement;
  const listRule = (domain: string) => {
    const list = screen.getByRole('region', { name: 'Top apps and sites' });
    const row = within(list).getByText(domain, { selector: '.row-title' }).closest('li') as HTMLElement;
    return row.querySelector('.top-list__rule-cell')?.textContent;
  };
  const unblocked = (minutes: number | null) => () => [
    { ...blockedRow(1, 'example.org'), unblocked_until: minutes === null ? null : NOW / 1000 + minutes * 60 },
    blockedRow(2, 'x.com'),
  ];

  it('says so with the minutes left in the list and the card, not "blocked all day", until it ends', async () => {
    answers.list_blocked_websites = unblocked(12);
    await renderPage();
    expect(listRule('example.org')).toBe('Unblocked · 12 min left');
    expect(within(cardRow('example.org')).getByText('Unblocked', { selector: '.pill' })).toBeTruthy();
    expect(cardRow('example.org').textContent).toContain('Unblocked · 12 min left');
    expect(cardRow('example.org').textContent).not.toContain('blocked all day');
    // The other blocked site is as before.
    expect(cardRow('x.com').textContent).toContain('blocked all day');

    // The re-block is announced: the page reads the list again.
    answers.list_blocked_websites = unblocked(null);
    await act(async () => shell.emit('quorvel://data-changed', { kinds: ['blocklist'] }));
    await settle();
    expect(listRule('example.org')).toBe('Blocked');
    expect(cardRow('example.org').textContent).toContain('blocked all day');
  });

  it('hears of an unblock started elsewhere', async () => {
    await renderPage();
    expect(listRule('example.org')).toBe('Block');
    answers.list_blocked_websites = unblocked(5);
    await act(async () => shell.emit('quorvel://data-changed', { kinds: ['blocklist'] }));
    await settle();
    expect(listRule('example.org')).toBe('Unblocked · 5 min left');
  });
});

describe('Today sitting idle', () => {
  // The real program answers every read with fresh objects, equal to the last ones while
  // nothing happens.
  function freshAnswers(total: () => number) {
    const fresh = <T,>(value: T) => () => structuredClone(value);
    answers = {
      ...answers,
      get_top_apps_today: fresh(TOP),
      list_apps: fresh([slack]),
      get_today_sites_by_time: fresh(SITES),
      list_blocked_websites: fresh([blockedRow(1, 'x.com')]),
      total_foreground_seconds_for_date: () => total(),
      get_daily_foreground_seconds: fresh([{ date: TODAY, seconds: 3600 }]),
      get_website_suggestion: fresh({
        domain: 'news.example',
        visit_count: 40,
        last_visit_at: '',
        browsers: ['firefox'],
        kind: 'frequent',
      }),
    };
  }

  async function renderCounted() {
    vi.resetModules();
    const { DashboardPage } = await import('../DashboardPage');
    const commits = { count: 0 };
    render(
      <Profiler id="today" onRender={() => (commits.count += 1)}>
        <DashboardPage />
      </Profiler>,
    );
    await settle();
    return commits;
  }

  async function wait(ms: number) {
    for (let left = ms; left > 0; left -= 10000) {
      act(() => vi.advanceTimersByTime(Math.min(10000, left)));
      await settle();
    }
  }

  const READS = [
    'get_top_apps_today',
    'get_today_sites_by_time',
    'total_foreground_seconds_for_date',
    'get_daily_foreground_seconds',
    'list_apps',
  ];
  const readCounts = () => Object.fromEntries(READS.map((cmd) => [cmd, calls(cmd).length]));
  const readsSince = (before: Record<string, number>) =>
    Object.fromEntries(READS.map((cmd) => [cmd, calls(cmd).length - (before[cmd] ?? 0)]).filter(([, n]) => n !== 0));
  const tick = async (total: number) => {
    await act(async () => shell.emit('quorvel://usage-tick', { date: TODAY, total_today_seconds: total }));
    await settle();
  };

  it('reads nothing and renders nothing while nothing happens', async () => {
    freshAnswers(() => 5400);
    const commits = await renderCounted();
    expect(screen.getByTestId('hero-total').textContent).toBe('1 h 30 m');
    const before = readCounts();

    commits.count = 0;
    await wait(600000);
    expect(readsSince(before)).toEqual({});
    // The suggestion alone keeps its slow period: a snoozed one comes back with time.
    expect(calls('get_website_suggestion').length).toBeGreaterThanOrEqual(2);
    expect(commits.count).toBe(0);
    // Its interval and the one timer for a new day; nothing waits on the figures.
    expect(vi.getTimerCount()).toBe(2);
  });

  it('makes one refresh of a burst of ticks, taking the total from them', async () => {
    freshAnswers(() => 5400);
    await renderCounted();
    await wait(60000);
    const before = readCounts();

    answers.get_top_apps_today = () => [{ ...TOP[0]!, seconds: 1700 }, TOP[1]];
    for (const total of [5460, 5462, 5464]) {
      await tick(total);
      act(() => vi.advanceTimersByTime(2000));
    }
    // The hero shows the tick's total at once; the lists wait for the period.
    expect(screen.getByTestId('hero-total').textContent).toBe('1 h 31 m');
    await wait(10000);
    expect(readsSince(before)).toEqual({ get_top_apps_today: 1, get_today_sites_by_time: 1, list_apps: 1 });
    expect(screen.getByText('28 m')).toBeTruthy();

    // A tick that credited nothing (the program in front was this window): the top apps
    // cannot have moved. (The tracked apps' cached copy has aged by then.)
    const after = readCounts();
    await wait(40000);
    await tick(5464);
    await wait(10000);
    expect(readsSince(after)).toEqual({ get_today_sites_by_time: 1, get_daily_foreground_seconds: 1, list_apps: 1 });
  });

  it('sends nothing for ticks while the window is in the background, and reads once when it is back', async () => {
    freshAnswers(() => 5400);
    await renderCounted();
    const before = readCounts();
    const focus = windowFocus();

    await focus(false);
    for (let total = 5410; total <= 5470; total += 10) {
      await tick(total);
      await wait(5000);
    }
    expect(readsSince(before)).toEqual({});
    // Shown, if not in front: the figure itself stays live.
    expect(screen.getByTestId('hero-total').textContent).toBe('1 h 31 m');

    await focus(true);
    expect(readsSince(before)).toEqual({
      get_top_apps_today: 1,
      get_today_sites_by_time: 1,
      get_daily_foreground_seconds: 1,
      list_apps: 1,
    });
  });

  // Back while the total last shown is still fresh, the page takes up the tick it kept
  // aside only in the render after it is shown: the list must still move with the total.
  it.each(['the window was hidden', 'another page was shown'] as const)(
    'reads the top apps again on return with a tick kept aside while %s',
    async (away) => {
      freshAnswers(() => 5400);
      vi.resetModules();
      const { DashboardPage } = await import('../DashboardPage');
      const { PageActiveContext } = await import('../../hooks/useRefresh');
      let visibility: DocumentVisibilityState = 'visible';
      vi.spyOn(document, 'visibilityState', 'get').mockImplementation(() => visibility);
      const page = (shown: boolean) => (
        <PageActiveContext.Provider value={shown}>
          <DashboardPage />
        </PageActiveContext.Provider>
      );
      const { rerender } = render(page(true));
      await settle();
      const leave = async (out: boolean) => {
        if (away === 'another page was shown') {
          rerender(page(!out));
        } else {
          visibility = out ? 'hidden' : 'visible';
          await act(async () => document.dispatchEvent(new Event('visibilitychange')));
        }
        await settle();
      };

      await tick(5460);
      await wait(10000);
      expect(screen.queryByText('Editor')).toBeNull();

      await leave(true);
      await wait(5000);
      answers.get_top_apps_today = () => [
        ...TOP,
        { bundle_id: 'c:\\apps\\editor.exe', display_name: 'Editor', seconds: 660, is_tracked: false },
      ];
      await tick(5520);
      await wait(5000);
      // 20 s after the tick shown before: that one is still fresh.
      await leave(false);
      await wait(10000);

      expect(screen.getByTestId('hero-total').textContent).toBe('1 h 32 m');
      expect(screen.getByText('Editor')).toBeTruthy();
      expect(screen.getByText('11 m')).toBeTruthy();
    },
  );
});
