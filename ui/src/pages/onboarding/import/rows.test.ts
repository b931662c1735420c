import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import type { AppTime, DailyTimeBreakdown, SiteTime, UserAssistEntry } from '../../../api';
import {
  appRows,
  calendarDays,
  emptyResults,
  formatCellDuration,
  formatShortDuration,
  hashTile,
  iconLookupNames,
  sinkImage,
  summarize,
  timeSinks,
  trend,
  visitDomains,
  type ScanResults,
  type TimeSink,
} from './rows';

const app = (display_name: string, seconds: number): AppTime => ({
  bundle_id: `c:\\apps\\${display_name}`,
  display_name,
  seconds,
  is_tracked: false,
});
const site = (domain: string, seconds: number): SiteTime => ({ date: '', domain, seconds, last_seen_at: '' });
const launch = (name: string, run_count: number): UserAssistEntry => ({ name, run_count, focus_time_ms: 0 });
const day = (date: string, site_seconds: number, app_seconds: number): DailyTimeBreakdown => ({
  date,
  site_seconds,
  app_seconds,
});

describe('formatShortDuration', () => {
  it.each([
    [0, '0s'],
    [-5, '0s'],
    [Number.NaN, '0s'],
    [4500, '4.5s'],
    [9440, '9.4s'],
    // Rounds to 10 whole seconds, so no decimal.
    [9960, '10s'],
    [59_000, '59s'],
    [59_600, '1m'],
    [60_000, '1m'],
    [59 * 60_000 + 59_000, '59m'],
    [3_600_000, '1h'],
    [61 * 60_000, '1h 1m'],
    [3 * 3_600_000 + 5 * 60_000 + 40_000, '3h 5m'],
  ])('%d ms is "%s"', (ms, text) => {
    expect(formatShortDuration(ms)).toBe(text);
  });

  it('writes an empty calendar day as a bare 0', () => {
    expect(formatCellDuration(0)).toBe('0');
    expect(formatCellDuration(4500)).toBe('4.5s');
  });
});

describe('hashTile', () => {
  it.each([
    ['', '?', 0],
    ['a', 'A', 97],
    ['Code', 'C', 229],
    // Past 2^31: the hash is kept unsigned.
    ['youtube.com', 'Y', 350],
    ['mail.google.com', 'G', 19],
    // Long enough to wrap 32 bits many times.
    ['a-rather-long-label-that-wraps-the-hash-many-times.example.org', 'E', 20],
    ['.hidden', '?', 56],
  ])('"%s" gets the letter %s and hue %d', (label, letter, hue) => {
    expect(hashTile(label)).toEqual({ letter, color: `hsl(${hue}, 38%, 38%)` });
  });
});

describe('trend', () => {
  it.each([
    ['up by half', 150, 100, 50],
    ['down by a third, rounded', 200, 300, -33],
    ['unchanged', 100, 100, 0],
    ['from nothing last week', 500, 0, null],
    ['to nothing this week', 0, 40, -100],
  ])('%s', (_case, current, previous, expected) => {
    expect(trend(current, previous)).toBe(expected);
  });
});

describe('calendarDays', () => {
  it('gives 180 days oldest first ending today, 0 where the backend has no row', () => {
    const breakdown = [day('2026-03-09', 60, 30), day('2025-09-11', 5, 0), day('2025-09-10', 99, 99)];
    const days = calendarDays(breakdown, new Date(2026, 2, 9, 15));
    expect(days).toHaveLength(180);
    expect(days[0]).toEqual({ date: '2025-09-11', siteSeconds: 5, appSeconds: 0, totalSeconds: 5 });
    expect(days[179]).toEqual({ date: '2026-03-09', siteSeconds: 60, appSeconds: 30, totalSeconds: 90 });
    expect(days[100]?.totalSeconds).toBe(0);
  });

  describe('across a daylight-saving change', () => {
    const zone = process.env.TZ;
    beforeAll(() => {
      process.env.TZ = 'America/New_York';
    });
    afterAll(() => {
      process.env.TZ = zone;
    });

    it('counts the short spring day once and skips none', () => {
      // Clocks went forward on 8 March 2026; 24 hours before this midnight is 7 March.
      const dates = calendarDays([], new Date(2026, 2, 9, 0, 0)).map((d) => d.date);
      expect(dates.slice(-3)).toEqual(['2026-03-07', '2026-03-08', '2026-03-09']);
      expect(new Set(dates).size).toBe(180);
    });
  });
});

describe('summarize: the week against the one before', () => {
  const today = new Date(2026, 2, 9, 12);
  const withBreakdown = (breakdown: DailyTimeBreakdown[]): ScanResults => ({ ...emptyResults(), breakdown });

  it('adds up the last seven days and averages them per day', () => {
    const s = summarize(
      withBreakdown([day('2026-03-09', 100, 50), day('2026-03-03', 10, 3), day('2026-03-02', 1000, 1000)]),
      today,
    );
    expect(s.last7.map((d) => d.date)).toEqual([
      '2026-03-03',
      '2026-03-04',
      '2026-03-05',
      '2026-03-06',
      '2026-03-07',
      '2026-03-08',
      '2026-03-09',
    ]);
    expect(s.prev7[6]?.date).toBe('2026-03-02');
    expect(s.week).toEqual({ siteSeconds: 110, appSeconds: 53, totalSeconds: 163, averageSeconds: 23 });
    expect([s.siteTrend, s.appTrend]).toEqual([-89, -95]);
  });

  it('shows no website trend when last week had no website time', () => {
    const s = summarize(withBreakdown([day('2026-03-09', 600, 60), day('2026-03-01', 0, 30)]), today);
    expect(s.siteTrend).toBeNull();
    expect(s.appTrend).toBe(100);
  });

  it('has data with any visit, site or app row, and none with only a calendar', () => {
    const visit = { domain: 'a.org', visit_count: 1, last_visit_at: '', browser: 'Chrome' };
    expect(summarize(withBreakdown([day('2026-03-09', 600, 60)]), today).hasData).toBe(false);
    expect(summarize({ ...emptyResults(), visits: [visit] }, today).hasData).toBe(true);
    expect(summarize({ ...emptyResults(), sites: [site('a.org', 0)] }, today).hasData).toBe(true);
    expect(summarize({ ...emptyResults(), apps: [app('Code', 0)] }, today).hasData).toBe(true);
  });

  it('gives the top sink its share of the week, none when the week is empty', () => {
    const sites = [site('news.example', 100)];
    expect(summarize({ ...withBreakdown([day('2026-03-09', 300, 100)]), sites }, today).share).toBe(25);
    expect(summarize({ ...emptyResults(), sites }, today).share).toBeNull();
  });
});

describe('appRows', () => {
  it('names each app with ".exe" once, matches launches without case or ".exe", and keeps the top 8', () => {
    const apps = [
      app('Code', 3 * 3600),
      app('Slack.EXE', 7200),
      app('idle', 0),
      ...Array.from({ length: 8 }, (_, i) => app(`Tool ${i}`, 60 + i)),
    ];
    const rows = appRows(apps, [launch('slack.exe', 42), launch('SLACK', 7), launch('Tool 7.exe', 3)]);
    expect(rows).toEqual([
      { name: 'Code.exe', seconds: 10800, launches: 0 },
      { name: 'Slack.EXE', seconds: 7200, launches: 42 },
      { name: 'Tool 7.exe', seconds: 67, launches: 3 },
      { name: 'Tool 6.exe', seconds: 66, launches: 0 },
      { name: 'Tool 5.exe', seconds: 65, launches: 0 },
      { name: 'Tool 4.exe', seconds: 64, launches: 0 },
      { name: 'Tool 3.exe', seconds: 63, launches: 0 },
      { name: 'Tool 2.exe', seconds: 62, launches: 0 },
    ]);
  });
});

describe('timeSinks', () => {
  it('lists sites and apps by time, without ".exe" and without empty sites', () => {
    const rows = appRows([app('Code', 3 * 3600), app('Slack', 600)], [launch('Slack.exe', 12)]);
    const sinks = timeSinks([site('youtube.com', 5400), site('quiet.example', 0)], rows);
    expect(sinks).toEqual<TimeSink[]>([
      { key: 'app:Code', kind: 'app', label: 'Code', seconds: 10800, meta: 'Recent app focus' },
      { key: 'site:youtube.com', kind: 'site', label: 'youtube.com', seconds: 5400, meta: 'Site' },
      { key: 'app:Slack', kind: 'app', label: 'Slack', seconds: 600, meta: '12 lifetime launches' },
    ]);
  });
});

describe('what the scan looks up', () => {
  it('asks for each visited domain once', () => {
    const visit = (domain: string, browser: string) => ({ domain, visit_count: 1, last_visit_at: '', browser });
    expect(visitDomains([visit('a.org', 'Chrome'), visit('b.org', 'Chrome'), visit('a.org', 'Edge')])).toEqual([
      'a.org',
      'b.org',
    ]);
  });

  it('asks for launch-history names first, then app names, each once whatever its case', () => {
    const names = iconLookupNames(
      [launch('Code.exe', 1), launch('slack', 2), launch('SLACK', 3)],
      [app('Slack', 60), app('code.exe', 60), app('Figma', 60)],
    );
    expect(names).toEqual(['Code.exe', 'slack', 'Figma']);
  });
});

describe('sinkImage', () => {
  const icon = (name: string, data_url: string) => ({ name, data_url, width: 32, height: 32 });
  const sink = (kind: 'site' | 'app', label: string): TimeSink => ({ key: '', kind, label, seconds: 1, meta: '' });

  it('finds an app by "{label}.exe", then by its label, skipping empty images', () => {
    const icons = new Map([
      ['code.exe', icon('Code.exe', '')],
      ['code', icon('Code', 'data:image/png;base64,AA')],
      ['slack.exe', icon('slack.exe', 'data:image/png;base64,BB')],
    ]);
    expect(sinkImage(sink('app', 'Code'), new Map(), icons)).toBe('data:image/png;base64,AA');
    expect(sinkImage(sink('app', 'Slack'), new Map(), icons)).toBe('data:image/png;base64,BB');
    expect(sinkImage(sink('app', 'Figma'), new Map(), icons)).toBeNull();
  });

  it('finds a site by its domain', () => {
    const favicons = new Map([['a.org', { domain: 'a.org', data_url: 'data:x', width: 16, height: 16 }]]);
    expect(sinkImage(sink('site', 'A.org'), favicons, new Map())).toBe('data:x');
    expect(sinkImage(sink('site', 'b.org'), favicons, new Map())).toBeNull();
  });
});
