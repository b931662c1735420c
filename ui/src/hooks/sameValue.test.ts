import { describe, expect, it } from 'vitest';

import { sameValue, unlessSame } from './sameValue';

describe('sameValue', () => {
  it.each([
    ['equal scalars', 3, 3, true],
    ['NaN read twice', NaN, NaN, true],
    ['0 and -0 differ', 0, -0, false],
    ['a number and its text', 1, '1', false],
    ['null and an empty object', null, {}, false],
    ['equal rows read twice', [{ id: 1, name: 'a', tags: ['x'] }], [{ id: 1, name: 'a', tags: ['x'] }], true],
    ['a nested figure changed', [{ id: 1, s: { n: 5 } }], [{ id: 1, s: { n: 6 } }], false],
    ['one more row', [1, 2], [1, 2, 3], false],
    ['the same rows in another order', [1, 2], [2, 1], false],
    ['a field gone', { a: 1, b: 2 }, { a: 1 }, false],
    ['a field missing, the other undefined', { a: 1, b: undefined }, { a: 1, c: undefined }, false],
    ['an array against an object with its keys', [7], { 0: 7 }, false],
    ['sets are not rows', new Set([1]), new Set([2]), false],
  ])('%s', (_what, a, b, same) => {
    expect(sameValue(a, b)).toBe(same);
    expect(sameValue(b, a)).toBe(same);
  });

  it('unlessSame keeps the value held when the new one equals it, else takes the new one', () => {
    const held = [{ id: 1 }];
    expect(unlessSame([{ id: 1 }])(held)).toBe(held);
    const changed = [{ id: 2 }];
    expect(unlessSame(changed)(held)).toBe(changed);
  });
});
