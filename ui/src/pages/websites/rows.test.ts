import { afterEach, describe, expect, it } from 'vitest';

import type { BlockedWebsite, BrowserDomainVisit, SiteSummary } from '../../api';
import {
  BLOCK_DURATION_OPTIONS,
  blockSummary,
  buildSiteRows,
  chipCounts,
  daysBetween,
  DEFAULT_BLOCK_OPTION,
  eyebrowText,
  minutesUntilMidnight,
  optionMinutes,
  rowDetail,
  serviceBrandKey,
  todaySubLine,
  visibleRows,
  type SiteRow,
} from './rows';
import { lookupService } from '../../lib/services';

const TODAY = '2026-03-09';

const summary = (domain: string, today_seconds: number, total_seconds = today_seconds, last_date = TODAY): SiteSummary => ({
  domain,
  total_seconds,
  today_seconds,
  days_active: 1,
  last_date,
  last_seen_at: `${last_date} 10:00:00`,
});
const visit = (domain: string, visit_count: number, browser = 'Chrome'): BrowserDomainVisit => ({
  domain,
  visit_count,
  last_visit_at: `${TODAY} 09:00:00`,
  browser,
});
const blockedRow = (id: number, domain: string): BlockedWebsite => ({ id, domain, added_at: `${TODAY} 08:00:00`, unblocked_until: null });

const domains = (rows: readonly SiteRow[]) => rows.map((r) => r.domain);

describe('times and dates', () => {
  const at = (h: number, m: number, s: number) => new Date(2026, 2, 9, h, m, s).getTime();

  it.each([
    [at(23, 59, 40), 1],
    [at(23, 59, 59), 1],
    [at(23, 58, 31), 1],
    [at(23, 58, 29), 2],
    [at(22, 30, 0), 90],
    [at(0, 0, 0), 1440],
  ])('minutes until midnight from %s: %s', (now, minutes) => {
    expect(minutesUntilMidnight(now)).toBe(minutes);
  });

  it.each([
    ['2026-03-08', '2026-03-09', 1],
    ['2026-03-09', '2026-03-09', 0],
    ['2026-02-27', '2026-03-02', 3],
    ['2025-12-30', '2026-01-02', 3],
    ['2026-03-10', '2026-03-09', -1],
  ])('days from %s to %s: %s', (from, to, days) => {
    expect(daysBetween(from, to)).toBe(days);
  });

  describe('across a daylight-saving change', () => {
    const tz = process.env.TZ;
    afterEach(() => {
      if (tz === undefined) delete process.env.TZ;
      else process.env.TZ = tz;
    });

    it('a 23-hour day still counts as one day, and midnight is that many real minutes away', () => {
      process.env.TZ = 'Europe/Berlin';
      expect(daysBetween('2026-03-28', '2026-03-30')).toBe(2);
      // The clocks go forward at 02:00 on 29 March, so 01:00 is only 22 hours from midnight.
      expect(minutesUntilMidnight(new Date(2026, 2, 29, 1, 0).getTime())).toBe(1320);
    });
  });

});

describe('buildSiteRows', () => {
  it('lists the recent sites, then the domains only on the blocklist; history alone makes no row', () => {
    const rows = buildSiteRows(
      [summary('github.com', 600, 3000), summary('News.Example.org', 0, 600, '2026-03-06')],
      [visit('GitHub.com', 4, 'Chrome'), visit('onlyhistory.net', 9, 'Firefox')],
      [blockedRow(2, 'quiet.example.net'), blockedRow(1, 'news.example.org')],
    );
    expect(domains(rows)).toEqual(['github.com', 'news.example.org', 'quiet.example.net']);
    expect(rows[0]).toEqual({
      key: 'github.com',
      domain: 'github.com',
      displayName: 'GitHub',
      todaySeconds: 600,
      lastDate: TODAY,
      visitCount: 4,
      browserLabel: 'Chrome',
      blockedRow: null,
      hasTimeData: true,
    });
    expect(rows[1]?.blockedRow).toEqual(blockedRow(1, 'news.example.org'));
    expect(rows[2]).toEqual({
      key: 'quiet.example.net',
      domain: 'quiet.example.net',
      displayName: 'quiet.example.net',
      todaySeconds: 0,
      lastDate: '',
      visitCount: 0,
      browserLabel: '',
      blockedRow: blockedRow(2, 'quiet.example.net'),
      hasTimeData: false,
    });
  });

  it('takes the later of two entries for the same domain, keeping the first position', () => {
    const rows = buildSiteRows(
      [summary('a.com', 10), summary('b.com', 20), summary('A.com', 0, 0)],
      [visit('a.com', 1, 'Chrome'), visit('a.com', 2, 'Edge')],
      [],
    );
    expect(domains(rows)).toEqual(['a.com', 'b.com']);
    expect(rows[0]).toMatchObject({ todaySeconds: 0, visitCount: 2, browserLabel: 'Edge', hasTimeData: false });
  });
});

describe('visibleRows', () => {
  // Built in this order: the recent sites as the backend answered, then blocklist-only.
  const rows = buildSiteRows(
    [
      summary('news.example.org', 0, 600, '2026-03-06'),
      summary('github.com', 600, 3000),
      summary('reddit.com', 0, 900, '2026-03-08'),
      summary('digit.io', 1800, 4000),
    ],
    [],
    [blockedRow(1, 'reddit.com'), blockedRow(2, 'quiet.example.net'), blockedRow(3, 'gitlab.com')],
  );

  it('without a query: time data first, most time today first, then by name', () => {
    expect(domains(visibleRows(rows, '', 'all'))).toEqual([
      'digit.io',
      'github.com',
      'news.example.org',
      'reddit.com',
      'gitlab.com',
      'quiet.example.net',
    ]);
    expect(domains(visibleRows(rows, '  ', 'blocked'))).toEqual(['reddit.com', 'gitlab.com', 'quiet.example.net']);
  });

  it('with a query: best match first, ties in the order the rows were built', () => {
    // github and GitLab start a word with "git" (100); digit.io only contains it (30).
    expect(domains(visibleRows(rows, 'git', 'all'))).toEqual(['github.com', 'gitlab.com', 'digit.io']);
    expect(domains(visibleRows(rows, 'git', 'blocked'))).toEqual(['gitlab.com']);
    expect(visibleRows(rows, 'nothing-like-it', 'all')).toEqual([]);
  });

  it('counts the chips over every row', () => {
    expect(chipCounts(rows)).toEqual({ all: 6, blocked: 3 });
  });

  it('says how many domains were seen, not counting those only on the blocklist', () => {
    // Six rows: four with time (Reddit also blocked), two blocked and never visited.
    expect(eyebrowText(rows)).toBe('4 domains seen · 3 on the blocklist');
  });

  it.each([
    ['nothing at all', [], [], '0 domains seen · 0 on the blocklist'],
    ['one blocked domain never visited', [], ['reddit.com'], '0 domains seen · 1 on the blocklist'],
    ['one visited domain, also blocked', [summary('reddit.com', 0, 120, '2026-03-08')], ['reddit.com'], '1 domain seen · 1 on the blocklist'],
  ] as const)('with %s', (_case, sites, blocked, text) => {
    const built = buildSiteRows(sites, [], blocked.map((d, i) => blockedRow(i + 1, d)));
    expect(eyebrowText(built)).toBe(text);
  });
});

describe('the texts of a line', () => {
  const row = (fields: Partial<SiteRow>): SiteRow => ({
    key: 'example.org',
    domain: 'example.org',
    displayName: 'example.org',
    todaySeconds: 0,
    lastDate: '',
    visitCount: 0,
    browserLabel: '',
    blockedRow: null,
    hasTimeData: false,
    ...fields,
  });

  it.each<[string, Partial<SiteRow>, string]>([
    ['a catalogue service', { domain: 'www.instagram.com', browserLabel: 'Chrome' }, 'Instagram — Social'],
    ['a dev service', { domain: 'github.com' }, 'GitHub — Dev'],
    ['the browser of today’s history', { browserLabel: 'Firefox', hasTimeData: true }, 'Firefox'],
    ['time data only', { hasTimeData: true }, 'last 7 days'],
    ['nothing', {}, 'no time data'],
  ])('detail for %s', (_case, fields, text) => {
    expect(rowDetail(row(fields))).toBe(text);
  });

  it.each<[string, Partial<SiteRow>, string]>([
    ['time today and one visit', { todaySeconds: 60, visitCount: 1 }, '1 visit'],
    ['time today and visits', { todaySeconds: 60, visitCount: 4 }, '4 visits'],
    ['time today, no visits', { todaySeconds: 60, lastDate: '2026-03-01' }, 'today'],
    ['last seen today without time', { lastDate: TODAY }, 'today'],
    ['a date after today', { lastDate: '2026-03-10' }, 'today'],
    ['last seen yesterday', { lastDate: '2026-03-08' }, 'last seen yesterday'],
    ['last seen a month back', { lastDate: '2026-02-07' }, 'last seen 30d ago'],
    ['no date', { visitCount: 3 }, 'no data'],
  ])('under the today figure with %s', (_case, fields, text) => {
    expect(todaySubLine(row(fields), TODAY)).toBe(text);
  });

  it.each([
    ['youtube.com', 'youtube'],
    ['x.com', 'twitter'],
    ['twitter.com', 'twitter'],
    ['mail.google.com', null],
    ['google.com', 'google'],
    ['instagram.com', null],
    ['example.org', null],
  ])('the brand tile of %s: %s', (domain, brand) => {
    expect(serviceBrandKey(lookupService(domain))).toBe(brand);
  });
});

describe('the block durations', () => {
  const late = new Date(2026, 2, 9, 23, 59, 40).getTime();

  it('offers the seven choices in order, 1h first selected, and sends their minutes', () => {
    expect(BLOCK_DURATION_OPTIONS.map((o) => o.label)).toEqual([
      '15m',
      '30m',
      '1h',
      '2h',
      '4h',
      'Until midnight tonight',
      'Always',
    ]);
    expect(BLOCK_DURATION_OPTIONS[DEFAULT_BLOCK_OPTION]?.label).toBe('1h');
    expect(BLOCK_DURATION_OPTIONS.map((o) => optionMinutes(o, late))).toEqual([15, 30, 60, 120, 240, 1, 0]);
  });

  it('sums each choice up', () => {
    expect(BLOCK_DURATION_OPTIONS.map((o) => blockSummary(o, 'x.com'))).toEqual([
      'x.com is blocked right now, and the block lifts itself in 15m.',
      'x.com is blocked right now, and the block lifts itself in 30m.',
      'x.com is blocked right now, and the block lifts itself in 1h.',
      'x.com is blocked right now, and the block lifts itself in 2h.',
      'x.com is blocked right now, and the block lifts itself in 4h.',
      'x.com is blocked right now and comes back at midnight. It does not block again tomorrow.',
      'x.com stays blocked until you turn the block off.',
    ]);
  });
});
