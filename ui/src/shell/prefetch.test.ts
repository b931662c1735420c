import { afterEach, describe, expect, it, vi } from 'vitest';

import { flush, installFakeShell, removeFakeShell } from '../test/fakeShell';

afterEach(() => {
  removeFakeShell();
  vi.useRealTimers();
});

describe('prefetchBootData', () => {
  it.each([
    ['an ordinary spring day', new Date(2026, 2, 31, 9, 30), '2026-01-01', '2026-03-31'],
    ['across a leap day and the year end', new Date(2024, 2, 1, 0, 5), '2023-12-03', '2024-03-01'],
    ['just before local midnight', new Date(2025, 11, 31, 23, 59, 59), '2025-10-03', '2025-12-31'],
  ])('on %s it caches the boot reads under their keys, 90 days of totals included', async (_case, now, start, today) => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(now);
    const shell = installFakeShell();
    shell.answer = (cmd) => ({ cmd });
    vi.resetModules();
    const { prefetchBootData } = await import('./prefetch');
    const api = await import('../api');

    prefetchBootData();
    await flush();

    expect(shell.calls).toEqual([
      { cmd: 'list_apps', args: {} },
      { cmd: 'list_schedules', args: {} },
      { cmd: 'list_blocked_websites', args: {} },
      { cmd: 'get_focus_streak', args: {} },
      { cmd: 'get_daily_foreground_seconds', args: { startDate: start, endDate: today } },
    ]);
    for (const key of ['list_apps', 'list_schedules', 'list_blocked_websites', 'get_focus_streak']) {
      expect(api.getCachedValue(key)).toEqual({ cmd: key });
    }
    expect(api.getCachedValue(`get_daily_foreground_seconds:${start}:${today}`)).toEqual({
      cmd: 'get_daily_foreground_seconds',
    });
  });
});
