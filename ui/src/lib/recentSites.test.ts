import { describe, expect, it } from 'vitest';

import { recentRange } from './recentSites';

describe('recentRange', () => {
  it.each([
    [new Date(2026, 2, 9, 10), { today: '2026-03-09', start: '2026-03-03' }],
    [new Date(2026, 2, 3, 0, 5), { today: '2026-03-03', start: '2026-02-25' }],
    [new Date(2026, 0, 2, 23, 59), { today: '2026-01-02', start: '2025-12-27' }],
  ])('the window of %s', (now, range) => {
    expect(recentRange(now)).toEqual(range);
  });
});
