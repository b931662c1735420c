import { describe, expect, it } from 'vitest';

import { lockEndText } from './lockEndText';

describe('when a lock ends, in words', () => {
  // Local times: the text is the user's clock.
  const now = new Date(2026, 2, 4, 9, 15).getTime(); // a Wednesday
  it.each([
    ['later today', new Date(2026, 2, 4, 14, 5), '14:05'],
    ['just before midnight', new Date(2026, 2, 4, 23, 59), '23:59'],
    ['tomorrow', new Date(2026, 2, 5, 0, 30), 'Thu 00:30'],
    ['days on', new Date(2026, 2, 9, 14, 30), 'Mon 14:30'],
    ['same clock a week on', new Date(2026, 2, 11, 9, 15), 'Wed 09:15'],
  ])('%s', (_case, until, text) => {
    expect(lockEndText(until.getTime(), now)).toBe(text);
  });
});
