import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';

import { describe, expect, it } from 'vitest';

import type { App } from '../api';
import { decideAppLimit, decideLimit, todaysExtraMinutes, type LimitStatus } from './limitState';

// The same table drives the monitor's own limit check in the C++ tests, so a change to
// either side's rule fails one of them.
interface SharedCase {
  what: string;
  limit_minutes: number | null;
  extra_minutes: number;
  extra_date: string | null;
  seconds: number;
  state: LimitStatus;
  limit_in_force_minutes: number;
}
const shared = JSON.parse(
  readFileSync(resolve(import.meta.dirname, '../../../tests/support/limit_state_cases.json'), 'utf8'),
) as { today: string; cases: SharedCase[] };

describe('decideLimit agrees with the monitor', () => {
  it.each(shared.cases.map((c) => [c.what, c] as const))('%s', (_what, c) => {
    const decision = decideLimit({
      seconds: c.seconds,
      limitMinutes: c.limit_minutes,
      extraMinutes: todaysExtraMinutes(c.extra_minutes, c.extra_date, shared.today),
    });
    expect(decision.status).toBe(c.state);
    expect(decision.limitSeconds).toBe(c.limit_in_force_minutes * 60);
  });
});

describe('decideLimit figures', () => {
  it.each([
    // seconds, limit, extra, overSeconds, fill
    [0, 30, 0, 0, 0],
    [900, 30, 0, 0, 0.5],
    [1800, 30, 0, 0, 1],
    [1830, 30, 0, 30, 1],
    [2500, 30, 5, 400, 1],
    [1050, 30, 5, 0, 0.5],
  ])('%s s of %s min + %s: %s s over, filled %s', (seconds, limit, extra, over, fill) => {
    const d = decideLimit({ seconds, limitMinutes: limit, extraMinutes: extra });
    expect(d.overSeconds).toBe(over);
    expect(d.fill).toBeCloseTo(fill);
  });

  it('reads an app without a limit, or no app, as no limit', () => {
    expect(decideAppLimit(null, 5000, '2025-03-10')).toEqual({ status: 'none', limitSeconds: 0, overSeconds: 0, fill: 0 });
    const app: App = {
      id: 1,
      bundle_id: 'slack.exe',
      display_name: 'Slack',
      category: 'social',
      daily_limit_minutes: 30,
      block_mode: 'hard',
      daily_limit_extra_minutes: 5,
      daily_limit_extra_date: '2025-03-10',
      block_days_of_week: 127,
      block_warning_minutes: 5,
    };
    expect(decideAppLimit(app, 2000, '2025-03-10').status).toBe('near');
    expect(decideAppLimit(app, 2000, '2025-03-11').status).toBe('over');
    expect(decideAppLimit({ ...app, daily_limit_minutes: null }, 2000, '2025-03-10').status).toBe('none');
  });
});
