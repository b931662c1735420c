import { describe, expect, it } from 'vitest';

import { listOr } from './lists';

describe('listOr', () => {
  it('gives a list back as it is, not a copy', () => {
    const answer = [{ id: 1 }, { id: 2 }];
    expect(listOr(answer)).toBe(answer);
  });

  it.each([
    ['null', null],
    ['undefined', undefined],
    ['an object', { 0: 'a', length: 1 }],
    ['a string', 'abc'],
    ['a number', 3],
  ])('gives an empty list for %s', (_name, answer) => {
    expect(listOr<string>(answer)).toEqual([]);
  });
});
