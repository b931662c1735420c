import { afterEach, describe, expect, it } from 'vitest';

import type { App } from '../api';
import { useToasts } from '../stores/toasts';
import { effectiveLimitAfterExtra, extensionToast, type ExtensionToastInput } from './limitExtension';

function app(id: number, daily_limit_minutes: number | null, extra = 0): App {
  return {
    id,
    bundle_id: `c:\\apps\\app${id}.exe`,
    display_name: `App ${id}`,
    category: 'other',
    daily_limit_minutes,
    block_mode: 'soft',
    daily_limit_extra_minutes: extra,
    daily_limit_extra_date: extra ? '2026-03-09' : null,
    block_days_of_week: 127,
    block_warning_minutes: 5,
  };
}

afterEach(() => useToasts.getState().clear());

describe('effectiveLimitAfterExtra', () => {
  const apps = [app(1, 30, 5), app(2, null), app(3, 90)];

  it.each([
    // The stored limit plus the whole of today's extension; the earlier extension
    // already stored on the app does not count twice.
    ['the stored limit plus the new extra', apps, 1, 10, 40],
    ['another app of the list', apps, 3, 15, 105],
    ['an app without a limit', apps, 2, 5, 5],
    ['an app missing from the list', apps, 9, 5, 5],
    ['an empty list', [], 1, 10, 10],
    ['no list at all', null, 1, 10, 10],
  ])('%s', (_case, list, id, extra, expected) => {
    expect(effectiveLimitAfterExtra(list, id, extra)).toBe(expected);
  });
});

describe('extensionToast', () => {
  const base = { name: 'Slack', minutes: 5, effectiveMinutes: 40 };

  type Case = [string, Omit<ExtensionToastInput, 'name' | 'effectiveMinutes'>, { kind: string; title: string; body: string }];

  it.each<Case>([
    [
      'prompt, not capped',
      { result: { new_extra: 10, capped: false }, minutes: 5, kind: 'prompt' },
      { kind: 'success', title: 'Extended +5 min for today', body: "Slack's effective limit is now 40m. Resets at midnight." },
    ],
    [
      'banner extension of 15',
      { result: { new_extra: 10, capped: false }, minutes: 15, kind: 'prompt' },
      { kind: 'success', title: 'Extended +15 min for today', body: "Slack's effective limit is now 40m. Resets at midnight." },
    ],
    [
      'prompt, capped',
      { result: { new_extra: 240, capped: true }, minutes: 5, kind: 'prompt' },
      {
        kind: 'warning',
        title: 'Daily cap reached on Slack',
        body: "You're at the 4-hour daily grace cap. Slack's effective limit is now 40m. Resets at midnight.",
      },
    ],
    [
      'warning, capped',
      { result: { new_extra: 240, capped: true }, minutes: 5, kind: 'warning' },
      {
        kind: 'warning',
        title: 'Daily cap reached on Slack',
        body: "You're already at the 4-hour daily grace cap. Slack's effective limit is now 40m. Resets at midnight.",
      },
    ],
    [
      'warning, not capped',
      { result: { new_extra: 10, capped: false }, minutes: 5, kind: 'warning' },
      { kind: 'success', title: 'Extended +5 min for today', body: "Slack's effective limit is now 40m. Resets at midnight." },
    ],
    [
      'card, not capped',
      { result: { new_extra: 10, capped: false }, minutes: 5, kind: 'card' },
      { kind: 'success', title: 'Extended +5 min for Slack', body: "Slack's effective limit is now 40m. Resets at midnight." },
    ],
    [
      'card, capped',
      { result: { new_extra: 240, capped: true }, minutes: 5, kind: 'card' },
      {
        kind: 'warning',
        title: 'Daily cap reached on Slack',
        body: "You're at the 4-hour daily grace cap. Slack's effective limit is now 40m. Resets at midnight.",
      },
    ],
  ])('%s', (_case, input, expected) => {
    extensionToast({ ...base, ...input });
    expect(useToasts.getState().toasts).toEqual([expect.objectContaining({ ...expected, durationMs: 4000 })]);
  });
});
