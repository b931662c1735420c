// The one map from a kind of stored change to the reads it makes stale, applied to the
// real response cache.

import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { deferred } from '../test/fakeShell';

type Api = typeof import('./index');
let api: Api;

// One cached answer per key form: bare, with arguments, and a key of the reader's own.
const KEYS = [
  'list_apps',
  'get_top_apps_today?limit=50',
  'get_daily_foreground_seconds:2026-01-01:2026-03-09',
  'list_schedules',
  'list_blocked_websites',
  'get_focus_streak',
  'get_today_sites_by_time?limit=20',
  'get_visit_streak',
  'list_context_rules',
  // Not stored data: no news makes it stale.
  'scan_installed_apps',
];

beforeEach(async () => {
  vi.resetModules();
  api = await import('./index');
  for (const key of KEYS) await api.cachedFetch('cmd', undefined, () => Promise.resolve(key), { key });
});

afterEach(() => {
  vi.restoreAllMocks();
});

const dropped = () => KEYS.filter((key) => api.getCachedValue(key) === undefined);

describe('news of a change drops what it made stale', () => {
  it.each<[string, string[], string[]]>([
    ['a limit', ['limits'], ['list_apps']],
    ['an app', ['apps'], ['list_apps', 'get_top_apps_today?limit=50']],
    ['credited time', ['usage'], ['get_top_apps_today?limit=50', 'get_daily_foreground_seconds:2026-01-01:2026-03-09']],
    ['a schedule', ['schedules'], ['list_schedules']],
    ['the blocklist', ['blocklist'], ['list_blocked_websites']],
    ['a focus session', ['focus'], ['get_focus_streak']],
    ['site time', ['site_time'], ['get_today_sites_by_time?limit=20']],
    ['a first visit of the day', ['visits'], ['get_visit_streak']],
    ['a context rule', ['context_rules'], ['list_context_rules']],
    ['a coach insight, which no page reads', ['insights'], []],
    ['two kinds at once', ['schedules', 'limits'], ['list_apps', 'list_schedules']],
    [
      'a kind this page does not know yet: every read of stored data',
      ['a_kind_added_later'],
      KEYS.filter((key) => key !== 'scan_installed_apps'),
    ],
  ])('%s', (_case, kinds, expected) => {
    api.dropStaleReads(kinds);
    expect(dropped()).toEqual(expected);
  });

  it('keeps out the answer of a read under way, which may predate the change', async () => {
    api.dropStaleReads(['schedules']);
    const before = deferred<string>();
    const running = api.cachedFetch('list_schedules', undefined, () => before.promise);
    api.dropStaleReads(['schedules']);
    // A reader after the news does not join the old read.
    const after = api.cachedFetch('list_schedules', undefined, () => Promise.resolve('after'));
    await expect(after).resolves.toBe('after');
    before.resolve('before');
    await expect(running).resolves.toBe('before');
    expect(api.getCachedValue('list_schedules')).toBe('after');
  });

  it('drops every key, and keeps out every read under way, when news was missed', async () => {
    const before = deferred<string>();
    api.invalidateCache('scan_installed_apps');
    const running = api.cachedFetch('scan_installed_apps', undefined, () => before.promise);
    api.invalidateEveryRead();
    expect(dropped()).toEqual(KEYS);
    before.resolve('before');
    await expect(running).resolves.toBe('before');
    expect(api.getCachedValue('scan_installed_apps')).toBeUndefined();
  });
});
