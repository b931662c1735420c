import { Profiler } from 'react';
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { MotionGlobalConfig } from 'motion/react';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

import type { BlockedWebsite, BrowserVisits, SiteSummary } from '../../api';
import { PLATFORM } from '../../lib/platformTexts';
import { deferred, installFakeShell, removeFakeShell, type FakeShell } from '../../test/fakeShell';

const NOW = new Date(2026, 2, 9, 10, 0).getTime();
const TODAY = '2026-03-09';

let shell: FakeShell;
type Answer = (args: Record<string, unknown> | undefined) => unknown;
let answers: Record<string, Answer>;
// The blocklist as the backend stores it: the commands below change it.
let stored: BlockedWebsite[];
let nextId: number;

const summary = (domain: string, today_seconds: number, total_seconds: number, last_date: string): SiteSummary => ({
  domain,
  total_seconds,
  today_seconds,
  days_active: 2,
  last_date,
  last_seen_at: `${last_date} 09:00:00`,
});

const SITES: SiteSummary[] = [
  summary('news.example.org', 0, 600, '2026-03-06'),
  summary('github.com', 600, 3000, TODAY),
  summary('Reddit.com', 0, 900, '2026-03-08'),
  summary('digit.io', 1800, 4000, TODAY),
];
const VISITS: BrowserVisits = {
  visits: [
    { domain: 'github.com', visit_count: 4, last_visit_at: `${TODAY} 09:30:00`, browser: 'Chrome' },
    { domain: 'onlyhistory.net', visit_count: 9, last_visit_at: `${TODAY} 09:00:00`, browser: 'Firefox' },
  ],
  errors: [],
};
const blockedRow = (id: number, domain: string): BlockedWebsite => ({ id, domain, added_at: `${TODAY} 08:00:00`, unblocked_until: null });

async function renderPage() {
  vi.resetModules();
  const { WebsitesPage } = await import('../WebsitesPage');
  const { useToasts } = await import('../../stores/toasts');
  const view = render(<WebsitesPage />);
  await settle();
  return {
    view,
    toasts: () =>
      useToasts.getState().toasts.map(({ kind, title, body, durationMs }) => ({ kind, title, body, durationMs })),
  };
}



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

// The calls that change or read the blocklist and the hosts file.
const WRITES = new Set([
  'add_blocked_website',
  'delete_blocked_website',
  'list_blocked_websites',
  'apply_stored_blocklist',
  'block_blocked_site_temporarily',
  'unblock_blocked_site_temporarily',
]);
const callsSince = (mark: number) =>
  shell.calls
    .slice(mark)
    .filter((c) => WRITES.has(c.cmd))
    .map((c) => [c.cmd, c.args]);
const calls = (cmd: string) => shell.calls.filter((c) => c.cmd === cmd).map((c) => c.args);
const count = (cmd: string) => calls(cmd).length;
const button = (name: string | RegExp, within_: HTMLElement = document.body) =>
  within(within_).getByRole('button', { name });
const shownDomains = () =>
  Array.from(document.querySelectorAll<HTMLElement>('li[data-domain]')).map((li) => li.dataset.domain);
const line = (domain: string) => document.querySelector<HTMLElement>(`li[data-domain="${domain}"]`) as HTMLElement;
const dialog = (testid: string) => screen.queryByTestId(testid);
// The backend's news that the blocklist changed, as it follows every write of it.
async function blocklistNews() {
  await act(async () => shell.emit('quorvel://data-changed', { kinds: ['blocklist'] }));
  await settle();
}

// The dialog fades out on animation frames, which run on the faked interval timer.
async function expectClosed(testid: string) {
  for (let i = 0; i < 40 && dialog(testid) !== null; i++) await advance(50);
  expect(dialog(testid)).toBeNull();
}

// The first import transforms the whole page; later ones only evaluate it again.
beforeAll(async () => {
  // Dialogs then leave on the next animation frame instead of after a real-time fade.
  MotionGlobalConfig.skipAnimations = true;
  await import('../WebsitesPage');
}, 30000);
import { click, settle } from '../../test/react';

afterAll(() => {
  MotionGlobalConfig.skipAnimations = false;
});

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['Date', 'setInterval', 'clearInterval', 'setTimeout', 'clearTimeout'] });
  vi.setSystemTime(NOW);
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  shell = installFakeShell();
  stored = [blockedRow(1, 'reddit.com'), blockedRow(2, 'quiet.example.net'), blockedRow(3, 'gitlab.com')];
  nextId = 10;
  answers = {
    get_recent_sites_by_time: () => SITES,
    get_today_website_visits: () => VISITS,
    list_blocked_websites: () => stored.map((r) => ({ ...r })),
    get_extension_status: () => Date.now() - 5000,
    add_blocked_website: (args) => {
      stored.push(blockedRow(nextId++, String(args?.domain)));
      return null;
    },
    delete_blocked_website: (args) => {
      stored = stored.filter((r) => r.id !== args?.id);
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

describe('the list', () => {
  it('shows the recent sites and the blocked domains, enriched by today’s history', async () => {
    await renderPage();

    expect(calls('get_recent_sites_by_time')).toEqual([{ todayYmd: TODAY, startYmd: '2026-03-03', limit: 200 }]);
    expect(screen.getByText('4 domains seen · 3 on the blocklist')).toBeTruthy();
    expect(screen.getByRole('heading', { name: 'Websites you visit' })).toBeTruthy();
    // Seen only in the browser's history: no line of its own.
    expect(shownDomains()).not.toContain('onlyhistory.net');
    expect(shownDomains()).toHaveLength(6);

    const github = line('github.com');
    expect(within(github).getByText('GitHub — Dev')).toBeTruthy();
    expect(within(github).getByText('10 m')).toBeTruthy();
    expect(within(github).getByText('4 visits')).toBeTruthy();
    expect(button('Block this site', github)).toBeTruthy();

    const reddit = line('reddit.com');
    expect(within(reddit).getByText('—')).toBeTruthy();
    expect(within(reddit).getByText('last seen yesterday').title).toBe('Last visit: 2026-03-08');
    expect(button('Unblock this site', reddit).textContent).toBe('Blocked');

    expect(within(line('news.example.org')).getByText('last seen 3d ago')).toBeTruthy();
    expect(within(line('news.example.org')).getByText('· news.example.org')).toBeTruthy();

    // Blocked but never visited.
    const quiet = line('quiet.example.net');
    expect(within(quiet).getByText('no time data')).toBeTruthy();
    expect(within(quiet).getByText('—')).toBeTruthy();
    expect(within(quiet).getByText('no data')).toBeTruthy();
  });

  it('orders by time without a query, keeps the search order with one, and counts chips over every row', async () => {
    await renderPage();
    const search = screen.getByRole('searchbox', { name: 'Search domains' }) as HTMLInputElement;
    expect(search.placeholder).toBe('Search 6 sites…');
    const footnote = () => screen.getByText(/^Showing \d+ of/).textContent;

    expect(shownDomains()).toEqual([
      'digit.io',
      'github.com',
      'news.example.org',
      'reddit.com',
      'gitlab.com',
      'quiet.example.net',
    ]);

    await type(search, 'git');
    expect(shownDomains()).toEqual(['github.com', 'gitlab.com', 'digit.io']);
    expect(button('All sites 6').getAttribute('aria-pressed')).toBe('true');
    expect(button('On the blocklist 3')).toBeTruthy();
    expect(footnote()).toMatch(/^Showing 3 of 6 sites\. Quorvel reads the address bar/);

    await click(button('On the blocklist 3'));
    expect(shownDomains()).toEqual(['gitlab.com']);

    await type(search, '');
    expect(shownDomains()).toEqual(['reddit.com', 'gitlab.com', 'quiet.example.net']);

    await type(search, 'zzz');
    expect(screen.getByText('No sites match your filter')).toBeTruthy();
    expect(footnote()).toMatch(/^Showing 0 of 6 sites\./);
  });

  it('says it is reading until the first answers come, and takes a failed read as empty', async () => {
    const sites = deferred<unknown>();
    answers.get_recent_sites_by_time = () => sites.promise;
    answers.list_blocked_websites = () => Promise.reject('database is locked');
    await renderPage();
    expect(screen.getByText('Reading browser data…')).toBeTruthy();

    await act(async () => sites.reject('database is locked'));
    await settle();
    expect(screen.queryByText('Reading browser data…')).toBeNull();
    expect(screen.getByText('No sites yet')).toBeTruthy();
    expect(screen.getByText(/^Showing 0 of 0 sites\./)).toBeTruthy();
  });

  it.each([
    [[{ browser: 'Firefox', path: '/p/places.sqlite', reason: 'database is locked' }], "Couldn't read 1 browser"],
    [
      [
        { browser: 'Firefox', path: '/p/places.sqlite', reason: 'database is locked' },
        { browser: 'Edge', path: '/e/History', reason: 'file not found' },
      ],
      "Couldn't read 2 browsers",
    ],
  ])('lists unreadable histories with their reasons (%#)', async (errors, title) => {
    answers.get_today_website_visits = () => ({ visits: [], errors });
    await renderPage();
    const box = screen.getByText(title).closest('[role="status"]') as HTMLElement;
    expect(Array.from(box.querySelectorAll('li')).map((li) => li.textContent)).toEqual(
      errors.map((e) => `${e.browser}: ${e.reason}`),
    );
  });

  it('shows no history box when every browser was read', async () => {
    await renderPage();
    expect(screen.queryByText(/^Couldn't read/)).toBeNull();
  });
});

describe('the empty list', () => {
  // The filter's hint only where a filter hides rows; with no site at all, a first-use line.
  it.each([
    ['no site and no blocked domain', [], [], '', null, 'No sites yet'],
    ['no site and no blocked domain, with a query', [], [], 'git', null, 'No sites yet'],
    ['sites, but none matches the query', SITES, [], 'zzz', null, 'No sites match your filter'],
    ['sites, none on the blocklist, its chip pressed', SITES, [], '', 'On the blocklist 0', 'No sites match your filter'],
    ['only blocked domains, none matches the query', [], ['gitlab.com'], 'zzz', null, 'No sites match your filter'],
  ] as const)('%s', async (_case, sites, blocked, query, chip, title) => {
    answers.get_recent_sites_by_time = () => sites;
    stored = blocked.map((domain, i) => blockedRow(i + 1, domain));
    await renderPage();
    await type(screen.getByRole('searchbox', { name: 'Search domains' }), query);
    if (chip) await click(button(chip));
    expect(shownDomains()).toEqual([]);
    expect(screen.getByText(title)).toBeTruthy();
    const other = title === 'No sites yet' ? 'No sites match your filter' : 'No sites yet';
    expect(screen.queryByText(other)).toBeNull();
  });
});

describe('a temporary unblock', () => {
  const pillOf = (domain: string) => within(line(domain)).getByRole('button', { name: /unblock/i });
  const unblockedFor = (domain: string, minutes: number) => {
    stored = stored.map((r) => (r.domain === domain ? { ...r, unblocked_until: NOW / 1000 + minutes * 60 } : r));
  };

  it('shows on its row with the minutes left, counts down, and reads Blocked again once it ends', async () => {
    // The countdown runs on its own timer: a refresh that answers the same renders nothing.
    vi.useFakeTimers({ toFake: ['Date', 'setInterval', 'clearInterval', 'setTimeout', 'clearTimeout'] });
    vi.setSystemTime(NOW);
    unblockedFor('reddit.com', 12);
    await renderPage();
    expect(pillOf('reddit.com').textContent).toBe('Unblocked · 12 min left');
    expect(pillOf('reddit.com').getAttribute('aria-label')).toBe('Unblocked · 12 min left: unblock options');
    expect(pillOf('gitlab.com').textContent).toBe('Blocked');
    // Still on the stored list: the blocklist chip counts it.
    expect(button('On the blocklist 3')).toBeTruthy();

    await advance(5 * 60000);
    expect(pillOf('reddit.com').textContent).toBe('Unblocked · 7 min left');
    // Even before the backend's list says so, an ended unblock is not shown.
    await advance(7 * 60000);
    expect(pillOf('reddit.com').textContent).toBe('Blocked');
  });

  it('from the unblock menu, shows the end the backend answers', async () => {
    answers.unblock_blocked_site_temporarily = (args) => {
      unblockedFor(String(args?.site), Number(args?.durationMinutes));
      return null;
    };
    await renderPage();
    await click(pillOf('gitlab.com'));
    await click(screen.getByRole('menuitem', { name: 'For 15 minutes' }));
    expect(calls('unblock_blocked_site_temporarily')).toEqual([{ site: 'gitlab.com', durationMinutes: 15 }]);
    await blocklistNews();
    expect(pillOf('gitlab.com').textContent).toBe('Unblocked · 15 min left');
  });

  it('started or ended elsewhere, shows as soon as the page hears the blocklist changed', async () => {
    await renderPage();
    const reads = count('list_blocked_websites');
    unblockedFor('gitlab.com', 5);
    await blocklistNews();
    expect(count('list_blocked_websites')).toBe(reads + 1);
    expect(pillOf('gitlab.com').textContent).toBe('Unblocked · 5 min left');

    stored = stored.map((r) => ({ ...r, unblocked_until: null }));
    await blocklistNews();
    expect(pillOf('gitlab.com').textContent).toBe('Blocked');
  });
});

// The user leaves the window for `ms`, as to the browser, and comes back.
async function backAfter(ms: number) {
  const focus = vi.spyOn(document, 'hasFocus').mockReturnValue(false);
  await act(async () => window.dispatchEvent(new Event('blur')));
  await advance(ms);
  focus.mockReturnValue(true);
  await act(async () => window.dispatchEvent(new Event('focus')));
  await settle();
}

const usageTick = async () => {
  await act(async () => shell.emit('quorvel://usage-tick', { total_today_seconds: 4000 }));
  await settle();
};

describe('refreshing', () => {
  it('reads sites and blocklist on a usage tick and on news, visits once back after a minute, nothing while shown, and stops at unmount', async () => {
    const { view } = await renderPage();
    const reads = () => [count('get_recent_sites_by_time'), count('list_blocked_websites'), count('get_today_website_visits')];
    expect(reads()).toEqual([1, 1, 1]);
    // Back after 30 s: the sites are due, the visits not yet.
    await backAfter(30000);
    expect(reads()).toEqual([2, 2, 1]);
    await advance(120000);
    expect(reads()).toEqual([2, 2, 1]);

    answers.get_recent_sites_by_time = () => [...SITES, summary('new.example.com', 120, 120, TODAY)];
    await usageTick();
    expect(reads()).toEqual([3, 3, 1]);
    expect(shownDomains()).toContain('new.example.com');
    expect(screen.queryByText('Reading browser data…')).toBeNull();

    await advance(1000);
    await blocklistNews();
    expect(reads()).toEqual([4, 4, 1]);

    // The visits are due since a minute after the last; the sites were just read.
    await backAfter(0);
    expect(reads()).toEqual([4, 4, 2]);

    view.unmount();
    await usageTick();
    await backAfter(60000);
    expect(reads()).toEqual([4, 4, 2]);
  });

  it('keeps the newest answer when an older read comes back late', async () => {
    await renderPage();
    const slow = deferred<SiteSummary[]>();
    answers.get_recent_sites_by_time = () => slow.promise;
    await act(async () => shell.emit('quorvel://usage-tick', { total_today_seconds: 4000 }));
    answers.get_recent_sites_by_time = () => [summary('fresh.example.com', 60, 60, TODAY)];
    // The slow read no longer holds back the next one.
    await advance(10000);
    await usageTick();
    expect(shownDomains()).toContain('fresh.example.com');

    await act(async () => slow.resolve(SITES));
    await settle();
    expect(shownDomains()).toContain('fresh.example.com');
    expect(shownDomains()).not.toContain('digit.io');
  });
});

describe('reading the same again', () => {
  it('renders nothing when news reads the same lists again, and once when they changed', async () => {
    // New objects for every answer, as a real backend's are.
    answers.get_recent_sites_by_time = () => structuredClone(SITES);
    const commits = { count: 0 };
    vi.resetModules();
    const { WebsitesPage } = await import('../WebsitesPage');
    render(
      <Profiler id="websites" onRender={() => (commits.count += 1)}>
        <WebsitesPage />
      </Profiler>,
    );
    await settle();
    const news = async () => {
      await act(async () => shell.emit('quorvel://data-changed', { kinds: ['blocklist'] }));
      await settle();
    };

    const before = commits.count;
    await news();
    expect(calls('list_blocked_websites')).toHaveLength(2);
    expect(commits.count).toBe(before);

    stored = stored.filter((r) => r.domain !== 'gitlab.com');
    await news();
    expect(calls('list_blocked_websites')).toHaveLength(3);
    expect(commits.count).toBe(before + 1);
    expect(button('On the blocklist 2')).toBeTruthy();
  });
});

describe('the extension note', () => {
  const note = () => screen.queryByText('The Chrome extension is not installed.');

  it.each([
    ['reports', false, () => Date.now() - 5000],
    ['last reported over a minute ago', true, () => Date.now() - 61000],
    ['never reported', true, () => 0],
    ['has not answered yet', false, () => new Promise(() => {})],
  ])('when the extension %s, the note shows: %s', async (_case, shows, status) => {
    answers.get_extension_status = status;
    await renderPage();
    expect(calls('get_extension_status')).toHaveLength(1);
    expect(note() !== null).toBe(shows);
  });

  it('is checked again once the window comes back after 30 s; a failed check keeps the last answer', async () => {
    answers.get_extension_status = () => 0;
    await renderPage();
    expect(note()).toBeTruthy();

    answers.get_extension_status = () => Promise.reject('no bridge');
    await advance(60000);
    expect(count('get_extension_status')).toBe(1);
    await backAfter(10000);
    expect(count('get_extension_status')).toBe(2);
    expect(note()).toBeTruthy();

    answers.get_extension_status = () => Date.now();
    await backAfter(29000);
    expect(count('get_extension_status')).toBe(2);
    await backAfter(1000);
    expect(note()).toBeNull();
  });

  it.each([
    ['a keyless read a minute ago', { unverified_at: NOW - 60_000 }, true],
    ['a keyless read over 3 min ago', { unverified_at: NOW - 181_000 }, false],
    ['a keyed request lately', { unverified_at: NOW - 1000, verified_at: NOW - 60_000 }, false],
    ['no link at all', {}, false],
  ])('with %s, says the link is unverified rather than missing: %s', async (_case, link, unverified) => {
    answers.get_extension_status = () => 0;
    answers.get_extension_setup = () => ({
      link: { verified_at: 0, unverified_at: 0, needs_access: [], ...link },
      browsers: [],
    });
    await renderPage();
    expect(screen.queryByText("The extension's link is unverified.") !== null).toBe(unverified);
    expect(note() !== null).toBe(!unverified);
    if (PLATFORM === 'linux') {
      expect(screen.queryByRole('button', { name: unverified ? 'Show how' : 'Install it' })).toBeTruthy();
    }
  });

  it('reads the link again with the heartbeat once the window comes back after 30 s, keeping it when a read fails', async () => {
    answers.get_extension_status = () => 0;
    answers.get_extension_setup = () => null;
    await renderPage();
    expect(note()).toBeTruthy();

    answers.get_extension_setup = () => ({
      link: { verified_at: 0, unverified_at: Date.now(), needs_access: [] },
      browsers: [],
    });
    await advance(60000);
    expect(count('get_extension_setup')).toBe(1);
    await backAfter(0);
    expect(screen.getByText("The extension's link is unverified.")).toBeTruthy();

    answers.get_extension_setup = () => Promise.reject('no bridge');
    await backAfter(30000);
    expect(count('get_extension_setup')).toBe(3);
    expect(screen.getByText("The extension's link is unverified.")).toBeTruthy();
  });

  it.runIf(PLATFORM === 'linux')('opens the guide to the installed extension instead of the store', async () => {
    answers.get_extension_status = () => 0;
    answers.get_browser_extension_folders = () => ({ chromium: null, firefox: '/opt/quorvel/firefox' });
    const { toasts } = await renderPage();
    await click(button('Install it'));
    expect(screen.getByRole('dialog', { name: 'Install the browser extension' })).toBeTruthy();
    expect(calls('get_browser_extension_folders')).toHaveLength(1);
    expect(calls('open_url')).toEqual([]);
    expect(toasts()).toEqual([]);
  });

  it.runIf(PLATFORM === 'windows')('opens the store, and says where to go when it cannot', async () => {
    answers.get_extension_status = () => 0;
    const { toasts } = await renderPage();
    answers.open_url = () => Promise.reject('no browser');
    await click(button('Install it'));
    expect(calls('open_url')).toEqual([{ url: expect.stringContaining('chromewebstore.google.com') }]);
    expect(toasts()).toEqual([
      {
        kind: 'error',
        title: 'Could not open the Chrome Web Store',
        body: 'Open chromewebstore.google.com and search for "Quorvel Blocker".',
        durationMs: 6000,
      },
    ]);
  });
});

describe('adding a site', () => {
  async function openAdd() {
    await click(button('Block a site'));
    const box = dialog('add-site-dialog') as HTMLElement;
    return { box, input: within(box).getByLabelText('Domain') as HTMLInputElement, submit: button('Block site', box) };
  }

  it('sends the bare domain, then has the backend apply the stored list; the news reads it once', async () => {
    const { toasts } = await renderPage();
    const { input, submit } = await openAdd();
    expect(document.activeElement).toBe(input);
    expect(input.placeholder).toBe('instagram.com');
    expect((submit as HTMLButtonElement).disabled).toBe(true);
    const mark = shell.calls.length;

    await type(input, 'HTTPS://WWW.Example.COM/some/path');
    await click(submit);

    expect(callsSince(mark)).toEqual([
      ['add_blocked_website', { domain: 'example.com' }],
      ['apply_stored_blocklist', {}],
    ]);
    await blocklistNews();
    expect(callsSince(mark).slice(2)).toEqual([['list_blocked_websites', {}]]);
    expect(count('get_today_website_visits')).toBe(1);
    expect(toasts()).toEqual([
      {
        kind: 'success',
        title: 'Blocked example.com',
        body: 'Stays blocked until you turn it off from this list.',
        durationMs: 4000,
      },
    ]);
    await expectClosed('add-site-dialog');
    expect(button('Unblock this site', line('example.com'))).toBeTruthy();
  });

  it.each([
    ['   ', 'Enter a domain (e.g. instagram.com)'],
    ['localhost', 'That doesn\'t look like a valid domain. Try something like "instagram.com".'],
    ['https://www.Reddit.com/r/all', 'reddit.com is already on your blocklist.'],
  ])('refuses %j inline without sending anything', async (text, error) => {
    await renderPage();
    const { box, input } = await openAdd();
    const mark = shell.calls.length;

    await type(input, text);
    await act(async () => {
      fireEvent.keyDown(input, { key: 'Enter' });
    });
    await settle();

    expect(within(box).getByRole('alert').textContent).toBe(error);
    expect(callsSince(mark)).toEqual([]);
    expect(dialog('add-site-dialog')).toBeTruthy();
    // Typing again clears it.
    await type(input, `${text}x`);
    expect(within(box).queryByRole('alert')).toBeNull();
  });

  it('keeps the dialog open with the error when the domain cannot be stored', async () => {
    const { toasts } = await renderPage();
    answers.add_blocked_website = () => Promise.reject('UNIQUE constraint failed: blocked_websites.domain');
    const { box, input, submit } = await openAdd();
    await type(input, 'example.com');
    await click(submit);

    expect(within(box).getByRole('alert').textContent).toBe('UNIQUE constraint failed: blocked_websites.domain');
    expect(count('apply_stored_blocklist')).toBe(0);
    expect(toasts()).toEqual([]);
    expect((button('Block site', box) as HTMLButtonElement).disabled).toBe(false);
  });

  it.each<[string, Answer, string, string, number]>([
    [
      'the stored list cannot be read',
      () => Promise.reject('database is locked'),
      'Could not apply blocklist',
      'database is locked',
      6000,
    ],
    [
      'the hosts file needs administrator rights',
      () => Promise.reject('Access is denied. (os error 5)'),
      'On your list, but not live yet',
      "Quorvel needs your system's permission to change the hosts file. Allow it the next time you're asked and the block will apply.",
      8000,
    ],
    [
      'the hosts file cannot be written',
      () => Promise.reject('disk full'),
      'Could not apply blocklist',
      'disk full',
      6000,
    ],
  ])('keeps the domain stored when %s', async (_case, failing, title, body, durationMs) => {
    const { toasts } = await renderPage();
    const { input, submit } = await openAdd();
    answers.apply_stored_blocklist = failing;
    await type(input, 'example.com');
    await click(submit);

    expect(stored.map((r) => r.domain)).toContain('example.com');
    expect(count('apply_stored_blocklist')).toBe(1);
    expect(toasts()).toEqual([{ kind: 'error', title, body, durationMs }]);
    await expectClosed('add-site-dialog');
  });

  it('clears the field and the error when closed', async () => {
    await renderPage();
    const { input } = await openAdd();
    await type(input, 'localhost');
    await act(async () => {
      fireEvent.keyDown(input, { key: 'Enter' });
    });
    await click(button('Cancel', dialog('add-site-dialog') as HTMLElement));
    await expectClosed('add-site-dialog');

    const again = await openAdd();
    expect(again.input.value).toBe('');
    expect(within(again.box).queryByRole('alert')).toBeNull();
  });
});

describe('blocking from a line', () => {
  async function openBlock(domain: string) {
    await click(button('Block this site', line(domain)));
    return dialog('block-site-dialog') as HTMLElement;
  }
  const chip = (box: HTMLElement, name: string) => button(name, box);

  it('opens on 1h, and sends the minutes of the chosen option', async () => {
    const { toasts } = await renderPage();
    const box = await openBlock('github.com');
    expect(within(box).getByRole('heading', { name: 'Block github.com' })).toBeTruthy();
    expect(chip(box, '1h').getAttribute('aria-pressed')).toBe('true');
    expect(within(box).getByText('github.com is blocked right now, and the block lifts itself in 1h.')).toBeTruthy();

    await click(chip(box, '2h'));
    await click(button('Block site', box));

    expect(calls('block_blocked_site_temporarily')).toEqual([{ site: 'github.com', durationMinutes: 120, locked: false }]);
    expect(toasts()).toEqual([
      { kind: 'success', title: 'Blocked github.com', body: 'Comes back on its own in 2 h.', durationMs: 4000 },
    ]);
    await expectClosed('block-site-dialog');

    const again = await openBlock('github.com');
    expect(chip(again, '1h').getAttribute('aria-pressed')).toBe('true');
  });

  it('"Until midnight tonight" at 23:59:40 sends 1 minute', async () => {
    const { toasts } = await renderPage();
    const box = await openBlock('digit.io');
    await click(chip(box, 'Until midnight tonight'));
    expect(
      within(box).getByText('digit.io is blocked right now and comes back at midnight. It does not block again tomorrow.'),
    ).toBeTruthy();

    vi.setSystemTime(new Date(2026, 2, 9, 23, 59, 40));
    await click(button('Block site', box));

    expect(calls('block_blocked_site_temporarily')).toEqual([{ site: 'digit.io', durationMinutes: 1, locked: false }]);
    expect(toasts()[0]?.body).toBe('Comes back on its own in 1 m.');
  });

  it('"Always" sends 0 and says it stays blocked; the news reads the list once', async () => {
    const { toasts } = await renderPage();
    const box = await openBlock('github.com');
    await click(chip(box, 'Always'));
    expect(within(box).getByText('github.com stays blocked until you turn the block off.')).toBeTruthy();
    answers.block_blocked_site_temporarily = (args) => {
      stored.push(blockedRow(nextId++, String(args?.site)));
      return null;
    };
    const mark = shell.calls.length;
    await click(button('Block site', box));

    expect(callsSince(mark)).toEqual([
      ['block_blocked_site_temporarily', { site: 'github.com', durationMinutes: 0, locked: false }],
    ]);
    expect(toasts()).toEqual([
      {
        kind: 'success',
        title: 'Blocked github.com',
        body: 'Stays blocked until you turn the block off.',
        durationMs: 4000,
      },
    ]);
    await blocklistNews();
    expect(callsSince(mark).slice(1)).toEqual([['list_blocked_websites', {}]]);
    expect(button('Unblock this site', line('github.com'))).toBeTruthy();
  });

  it.each([
    [
      'Access is denied. (os error 5)',
      'Nothing was blocked',
      "Quorvel needs your system's permission to change the hosts file. Try again, and allow it when asked.",
      8000,
    ],
    ['database is locked', 'Could not block site', 'database is locked', 6000],
  ])('reports %j and closes the dialog', async (error, title, body, durationMs) => {
    const { toasts } = await renderPage();
    answers.block_blocked_site_temporarily = () => Promise.reject(error);
    const box = await openBlock('github.com');
    const loads = count('get_recent_sites_by_time');
    await click(button('Block site', box));

    expect(toasts()).toEqual([{ kind: 'error', title, body, durationMs }]);
    expect(count('get_recent_sites_by_time')).toBe(loads);
    await expectClosed('block-site-dialog');
  });
});

describe('unblocking', () => {
  async function openMenu(domain: string) {
    await click(button('Unblock this site', line(domain)));
    return screen.getByRole('menu', { name: `Unblock ${domain}` });
  }
  const item = (menu: HTMLElement, name: string) => within(menu).getByRole('menuitem', { name });

  it('offers four entries; the pill, a press outside and Escape close the menu; one menu at a time', async () => {
    await renderPage();
    const menu = await openMenu('reddit.com');
    expect(within(menu).getAllByRole('menuitem').map((m) => m.textContent)).toEqual([
      'For 5 minutes',
      'For 15 minutes',
      'For 1 hour',
      'Turn the block off',
    ]);
    await click(button('Unblock this site', line('reddit.com')));
    expect(screen.queryByRole('menu')).toBeNull();

    await openMenu('reddit.com');
    await act(async () => {
      fireEvent.mouseDown(line('quiet.example.net'));
    });
    expect(screen.queryByRole('menu')).toBeNull();

    const again = await openMenu('reddit.com');
    expect(document.activeElement).toBe(item(again, 'For 5 minutes'));
    await act(async () => {
      fireEvent.keyDown(again, { key: 'Escape' });
    });
    expect(screen.queryByRole('menu')).toBeNull();
    expect(document.activeElement).toBe(button('Unblock this site', line('reddit.com')));

    await openMenu('reddit.com');
    await openMenu('gitlab.com');
    expect(screen.getAllByRole('menu').map((m) => m.getAttribute('aria-label'))).toEqual(['Unblock gitlab.com']);
  });

  it('lifts a block for a while and says when it comes back', async () => {
    const { toasts } = await renderPage();
    const menu = await openMenu('reddit.com');
    const loads = count('get_recent_sites_by_time');
    await click(item(menu, 'For 15 minutes'));

    expect(screen.queryByRole('menu')).toBeNull();
    expect(calls('unblock_blocked_site_temporarily')).toEqual([{ site: 'reddit.com', durationMinutes: 15 }]);
    expect(count('get_recent_sites_by_time')).toBe(loads);
    await blocklistNews();
    expect(count('get_recent_sites_by_time')).toBe(loads + 1);
    expect(toasts()).toEqual([
      { kind: 'info', title: 'Unblocked reddit.com', body: 'Blocks again on its own in 15 m.', durationMs: 4000 },
    ]);
    // Still on the stored list.
    expect(button('Unblock this site', line('reddit.com'))).toBeTruthy();
  });

  it('reports a failed temporary unblock', async () => {
    const { toasts } = await renderPage();
    answers.unblock_blocked_site_temporarily = () => Promise.reject('no such site');
    await click(item(await openMenu('reddit.com'), 'For 1 hour'));
    expect(toasts()).toEqual([
      { kind: 'error', title: 'Could not unblock site', body: 'no such site', durationMs: 6000 },
    ]);
  });

  it('turns the block off: removes the stored row, then has the backend apply the list as stored now', async () => {
    const { toasts } = await renderPage();
    const menu = await openMenu('reddit.com');
    const mark = shell.calls.length;
    await click(item(menu, 'Turn the block off'));

    expect(callsSince(mark)).toEqual([
      ['delete_blocked_website', { id: 1 }],
      ['apply_stored_blocklist', {}],
    ]);
    expect(toasts()).toEqual([{ kind: 'success', title: 'Unblocked reddit.com', body: undefined, durationMs: 4000 }]);
    await blocklistNews();
    expect(callsSince(mark).slice(2)).toEqual([['list_blocked_websites', {}]]);
    expect(button('Block this site', line('reddit.com'))).toBeTruthy();
  });

  it.each<[string, string, Answer, string, string]>([
    [
      'administrator rights are missing',
      'apply_stored_blocklist',
      () => Promise.reject('Access is denied. (os error 5)'),
      'Saved, but permission needed',
      "Allow Quorvel's request for permission to update the hosts file.",
    ],
    [
      'the hosts file cannot be written',
      'apply_stored_blocklist',
      () => Promise.reject('disk full'),
      'Could not update hosts file',
      'disk full',
    ],
  ])('still removes the stored row when %s', async (_case, cmd, failing, title, body) => {
    const { toasts } = await renderPage();
    answers[cmd] = failing;
    await click(item(await openMenu('reddit.com'), 'Turn the block off'));

    expect(stored.map((r) => r.domain)).not.toContain('reddit.com');
    expect(toasts()).toEqual([{ kind: 'error', title, body, durationMs: 6000 }]);
    await blocklistNews();
    expect(button('Block this site', line('reddit.com'))).toBeTruthy();
    expect(screen.getByText('4 domains seen · 2 on the blocklist')).toBeTruthy();
  });

  it('applies nothing when the stored row cannot be removed', async () => {
    const { toasts } = await renderPage();
    answers.delete_blocked_website = () => Promise.reject('database is locked');
    await click(item(await openMenu('reddit.com'), 'Turn the block off'));
    expect(count('apply_stored_blocklist')).toBe(0);
    expect(toasts()).toEqual([
      { kind: 'error', title: 'Could not unblock site', body: 'database is locked', durationMs: 6000 },
    ]);
  });
});
