import { describe, expect, it } from 'vitest';

import { letterTileDataUrl, type App, type SiteTime } from '../../api';
import { limitDays } from '../../lib/appLimits';
import {
  appRule,
  buildLimitRows,
  buildTodayRows,
  dateLine,
  domainLetterTile,
  greeting,
  heroShare,
  limitLengthText,
  limitsSummary,
  limitState,
  pageTitle,
  rowSubtitle,
  shareOf,
  trendDates,
  trendSeries,
  type AppRow,
  type LimitRow,
  type TodayRow,
} from './rows';
import { makeApp, topApp } from '../../test/fixtures';

const TODAY = '2026-03-09';

const app = makeApp;
const top = topApp;

const site = (domain: string, seconds: number): SiteTime => ({
  date: TODAY,
  domain,
  seconds,
  last_seen_at: `${TODAY} 10:00:00`,
});

const appRow = (bundle_id: string, name: string, seconds: number): AppRow => ({
  kind: 'app',
  name,
  seconds,
  bundle_id,
  is_tracked: true,
});

describe('buildTodayRows', () => {
  it('leaves browsers out and orders by time, apps ahead of sites with the same time', () => {
    const rows = buildTodayRows(
      [
        top('c:\\program files\\google\\chrome\\application\\chrome.exe', 'Google Chrome', 9000),
        top('c:\\apps\\code.exe', 'Code', 600),
        top('/usr/bin/firefox', 'Firefox', 5000),
        top('c:\\apps\\slack.exe', 'Slack', 1200),
      ],
      [site('youtube.com', 1200), site('example.org', 3000), site('news.ycombinator.com', 600)],
      new Set(['example.org']),
    );
    expect(rows.map((r) => [r.kind, r.name, r.seconds])).toEqual([
      ['site', 'example.org', 3000],
      ['app', 'Slack', 1200],
      ['site', 'YouTube', 1200],
      ['app', 'Code', 600],
      ['site', 'Hacker News', 600],
    ]);
    expect(rows.filter((r) => r.kind === 'site').map((r) => [r.domain, r.blocked])).toEqual([
      ['example.org', true],
      ['youtube.com', false],
      ['news.ycombinator.com', false],
    ]);
  });
});

describe('shares', () => {
  it.each([
    [1200, 3600, 33],
    [2400, 3600, 67],
    [3600, 3600, 100],
    [0, 0, 0],
    [5, 0, 0],
  ])('%i of %i seconds is %i %% of the list', (seconds, total, expected) => {
    expect(shareOf(seconds, total)).toBe(expected);
  });

  it.each([
    [0, 0],
    [7200, 50],
    [14399, 100],
    [14400, 100],
    [50000, 100],
    [1000, 7],
  ])('%i seconds are %i %% of a four-hour day', (seconds, expected) => {
    expect(heroShare(seconds)).toBe(expected);
  });
});

describe('appRule', () => {
  const row = appRow('C:\\Apps\\Slack.exe', 'Slack', 1800);

  it.each([
    ['no tracked app', [], 'Set limit', 'No time limit on Slack. Click to set one.', 'Set a limit on Slack'],
    [
      'a tracked app without a limit',
      [app(1, 'c:\\apps\\slack.exe')],
      'Set limit',
      'No time limit on Slack. Click to set one.',
      'Set a limit on Slack',
    ],
    [
      'a limit of 60 minutes on every day',
      [app(1, 'd:\\other\\slack.exe', { daily_limit_minutes: 60 })],
      '1 h every day',
      '1 h every day on Slack. Click to change.',
      'Edit the limit on Slack, currently 1 h every day',
    ],
    [
      'a limit passed, with an extension from another day',
      [
        app(1, 'c:\\apps\\slack.exe', {
          daily_limit_minutes: 29,
          block_days_of_week: 96,
          daily_limit_extra_minutes: 30,
          daily_limit_extra_date: '2026-03-08',
        }),
      ],
      'Over limit',
      '29 m Saturday and Sunday on Slack. Click to change.',
      'Slack is over its limit — change the limit',
    ],
    [
      // The monitor enforces from the first second past the limit.
      'a limit reached to the second',
      [app(1, 'c:\\apps\\slack.exe', { daily_limit_minutes: 30 })],
      '30 m every day',
      '30 m every day on Slack. Click to change.',
      'Edit the limit on Slack, currently 30 m every day',
    ],
    [
      // After "+5 min" the list agrees with "Limits today": the limit in force counts.
      "a limit passed but lifted by today's extension",
      [app(1, 'c:\\apps\\slack.exe', { daily_limit_minutes: 25, daily_limit_extra_minutes: 5, daily_limit_extra_date: TODAY })],
      '25 m every day',
      '25 m every day on Slack. Click to change.',
      'Edit the limit on Slack, currently 25 m every day',
    ],
  ])('%s', (_case, apps, text, title, ariaLabel) => {
    expect(appRule(row, apps, TODAY)).toMatchObject({ text, title, ariaLabel });
  });

  it('agrees with "Limits today" on every figure', () => {
    // The same app and seconds through both pages' paths, around the limit and its extension.
    for (const seconds of [1499, 1500, 1501, 1799, 1800, 1801, 2101]) {
      for (const extra of [0, 5]) {
        const apps = [
          app(1, 'c:\\apps\\slack.exe', {
            daily_limit_minutes: 25,
            block_mode: 'hard',
            daily_limit_extra_minutes: extra,
            daily_limit_extra_date: TODAY,
          }),
        ];
        const today = [appRow('C:\\Apps\\Slack.exe', 'Slack', seconds)];
        const [card] = buildLimitRows(apps, new Set(), today, TODAY);
        const cardOver = limitState(card!).status === 'over';
        expect(appRule(today[0] as AppRow, apps, TODAY).over, `${seconds} s, +${extra}`).toBe(cardOver);
      }
    }
  });

  it('takes the last tracked app with the same file name', () => {
    const apps = [
      app(1, 'c:\\a\\slack.exe', { daily_limit_minutes: 60 }),
      app(2, 'c:\\b\\slack.exe', { daily_limit_minutes: 120 }),
    ];
    expect(appRule(row, apps)).toMatchObject({ text: '2 h every day' });
    expect(appRule(row, apps).tracked?.id).toBe(2);
  });
});

describe('rowSubtitle', () => {
  const siteRow = (domain: string): TodayRow => ({
    kind: 'site',
    name: domain,
    seconds: 1,
    domain,
    last_seen_at: '',
    blocked: false,
  });
  const tool = [app(1, 'c:\\x\\tool.exe', { category: 'games' })];
  const odd = [app(1, 'c:\\x\\t.exe', { category: 'misc' })];

  it.each<[string, TodayRow, App[], string]>([
    ['an app by its stored category', appRow('c:\\x\\tool.exe', 'Tool', 1), tool, 'Games'],
    ['an untracked app by its name', appRow('c:\\x\\code.exe', 'Visual Studio Code', 1), [], 'Work'],
    ['an app with an unknown stored category', appRow('c:\\x\\t.exe', 'T', 1), odd, 'Other'],
    ['a catalogued video site', siteRow('youtube.com'), [], 'Entertainment'],
    ['a catalogued dev site', siteRow('github.com'), [], 'Work'],
    ['another site by its domain', siteRow('example.org'), [], 'example.org'],
  ])('%s', (_case, row, apps, expected) => {
    expect(rowSubtitle(row, apps)).toBe(expected);
  });
});

describe('buildLimitRows', () => {
  const apps = [
    app(1, 'c:\\apps\\soft.exe', { display_name: 'Soft', block_mode: 'soft', daily_limit_minutes: 30 }),
    app(2, 'c:\\apps\\plain.exe', { display_name: 'Plain', block_mode: 'none' }),
    app(3, 'c:\\apps\\capped.exe', {
      display_name: 'Capped',
      block_mode: 'none',
      daily_limit_minutes: 60,
      category: 'work',
    }),
    app(4, 'c:\\apps\\game.exe', {
      display_name: 'Game',
      block_mode: 'hard',
      category: 'games',
      block_days_of_week: 31,
    }),
    app(5, 'c:\\browsers\\chrome.exe', { display_name: 'Chrome', block_mode: 'hard', daily_limit_minutes: 45 }),
    app(6, 'c:\\apps\\extended.exe', {
      display_name: 'Extended',
      block_mode: 'hard',
      daily_limit_minutes: 30,
      daily_limit_extra_minutes: 10,
      daily_limit_extra_date: TODAY,
    }),
    app(7, 'c:\\apps\\stale.exe', {
      display_name: 'Stale',
      block_mode: 'hard',
      daily_limit_minutes: 30,
      daily_limit_extra_minutes: 10,
      daily_limit_extra_date: '2026-03-08',
    }),
  ];
  const today = buildTodayRows(
    [
      top('C:\\Apps\\Capped.exe', 'Capped', 3000),
      top('c:\\apps\\game.exe', 'Game', 100),
      top('c:\\browsers\\chrome.exe', 'Chrome', 9999),
      top('c:\\apps\\extended.exe', 'Extended', 2000),
      top('c:\\apps\\soft.exe', 'Soft', 1500),
    ],
    [site('reddit.com', 700)],
    new Set(),
  );
  const rows = buildLimitRows(apps, new Set(['zeta.org', 'Reddit.com', 'alpha.net']), today, TODAY);
  const byName = (name: string) => rows.find((r) => r.name === name) as LimitRow;

  it('lists hard-blocked and limited apps by time, then blocked sites by name', () => {
    expect(rows.map((r) => [r.key, r.todaySeconds])).toEqual([
      ['app:3', 3000],
      ['app:6', 2000],
      ['app:1', 1500],
      ['app:4', 100],
      ['app:5', 0],
      ['app:7', 0],
      ['site:alpha.net', 0],
      ['site:Reddit.com', 700],
      ['site:zeta.org', 0],
    ]);
    expect(limitsSummary(rows)).toBe('6 apps and 3 sites have a rule');
  });

  // A rule is a limit of either mode, or a hard block; a mode without a limit or a block is none.
  it.each<[string, App['block_mode'], number | null, boolean]>([
    ['a soft limit, which prompts for a break', 'soft', 30, true],
    ['a hard limit, which closes the app', 'hard', 30, true],
    ['a limit stored without a mode', 'none', 30, true],
    ['a hard block without a limit', 'hard', null, true],
    ['soft without a limit', 'soft', null, false],
    ['a limit of 0 minutes, soft', 'soft', 0, false],
    ['no limit and no block', 'none', null, false],
  ])('%s: listed %s', (_case, block_mode, daily_limit_minutes, listed) => {
    const one = [app(9, 'c:\\apps\\one.exe', { display_name: 'One', block_mode, daily_limit_minutes })];
    const card = buildLimitRows(one, new Set(), [], TODAY);
    expect(card.map((r) => r.key)).toEqual(listed ? ['app:9'] : []);
    expect(limitsSummary(card)).toBe(`${listed ? '1 app' : '0 apps'} and 0 sites have a rule`);
  });

  it.each([
    ['a soft limit', 'Soft', { status: 'near', limited: true, limitSeconds: 1800 }, 'Other', 'every day'],
    ['a limit with block mode none', 'Capped', { status: 'near', limited: true, limitSeconds: 3600 }, 'Work', 'every day'],
    [
      'a hard block without a limit',
      'Game',
      { status: 'blocked', limited: false, fill: 1 },
      'Games',
      'Monday, Tuesday, Wednesday, Thursday and Friday',
    ],
    ['a hard-limited browser, whose time is not its own', 'Chrome', { status: 'track', fill: 0 }, 'Other', 'every day'],
    // 2000 s are past the 30 minutes set, but short of the 40 minutes in force today.
    ["today's extension", 'Extended', { status: 'near', limitSeconds: 2400 }, 'Other', 'every day'],
    ["another day's extension", 'Stale', { limitSeconds: 1800 }, 'Other', 'every day'],
    ['a blocked site', 'Reddit.com', { status: 'blocked', limited: false }, 'Social', 'every day'],
  ])('%s', (_case, name, state, categoryLabel, daysLabel) => {
    const row = byName(name);
    expect(limitState(row)).toMatchObject(state);
    expect(row).toMatchObject({ categoryLabel, daysLabel });
  });

  it('puts the pill status at 80 % and at the limit', () => {
    const limited = (todaySeconds: number): LimitRow => ({ ...byName('Capped'), todaySeconds });
    // Reaching the limit to the second is still near: the monitor acts only past it.
    expect([2879, 2880, 3599, 3600, 3601, 9000].map((s) => limitState(limited(s)).status)).toEqual([
      'track',
      'near',
      'near',
      'near',
      'over',
      'over',
    ]);
    expect(limitState(limited(9000)).fill).toBe(1);
  });

  it('counts each noun on its own', () => {
    expect(limitsSummary(rows.slice(0, 1))).toBe('1 app and 0 sites have a rule');
    expect(limitsSummary(rows.slice(5, 7))).toBe('1 app and 1 site have a rule');
  });
});

describe('heading', () => {
  it.each([
    [0, 'evening'],
    [4, 'evening'],
    [5, 'morning'],
    [11, 'morning'],
    [12, 'afternoon'],
    [16, 'afternoon'],
    [17, 'evening'],
    [23, 'evening'],
  ])('at %i o’clock it is %s', (hour, expected) => {
    expect(greeting(hour)).toBe(expected);
  });

  it('greets by name, or just says Today', () => {
    expect(pageTitle('Ada', new Date(2026, 2, 9, 11, 59))).toBe('Good morning, Ada.');
    expect(pageTitle('', new Date(2026, 2, 9, 11, 59))).toBe('Today.');
  });

  it('writes the date in the locale, and as the UTC date when the locale cannot', () => {
    const date = new Date(Date.UTC(2026, 11, 13, 12));
    expect(dateLine(date, 'en-US')).toBe('Sunday, Dec 13');
    expect(dateLine(date, 'not a locale!')).toBe('2026-12-13');
  });
});

describe('limitLengthText', () => {
  it.each([
    [60, '1 hour'],
    [90, '1.5 hours'],
    [120, '2 hours'],
    [100, '1.7 hours'],
    [45, '45 min'],
    [59, '59 min'],
  ])('%i minutes read "%s"', (minutes, expected) => {
    expect(limitLengthText(minutes)).toBe(expected);
  });
});

describe('domainLetterTile', () => {
  it.each([
    ['mail.google.com', 'google'],
    ['Reddit.com', 'reddit'],
    ['localhost', 'localhost'],
    ['.com', '?'],
  ])('%s gets the tile of "%s"', (domain, text) => {
    expect(domainLetterTile(domain)).toBe(letterTileDataUrl(text));
  });
});

describe('trend', () => {
  it('covers seven calendar days up to today, oldest first, 0 where a day has nothing', () => {
    const dates = trendDates(new Date(2026, 2, 3, 0, 30));
    expect(dates).toEqual([
      '2026-02-25',
      '2026-02-26',
      '2026-02-27',
      '2026-02-28',
      '2026-03-01',
      '2026-03-02',
      '2026-03-03',
    ]);
    expect(
      trendSeries(dates, [
        { date: '2026-03-03', seconds: 50 },
        { date: '2026-02-25', seconds: 10 },
        { date: '2026-02-24', seconds: 99 },
      ]),
    ).toEqual([10, 0, 0, 0, 0, 0, 50]);
  });
});

describe('a stored day mask of 0', () => {
  it('reads as every day, as the limit check applies it', () => {
    expect([0, null, undefined, 127, 31].map(limitDays)).toEqual([127, 127, 127, 127, 31]);
  });
});
