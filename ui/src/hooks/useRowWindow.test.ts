import { describe, expect, it } from 'vitest';

import { OVERSCAN_ROWS, rowRange, withRow } from './useRowWindow';

describe('rowRange', () => {
  const view = (scrollTop: number, listTop = 0, height = 600) => ({ scrollTop, listTop, height });

  it.each([
    // [what, count, view, expected]
    ['the top of a long list: the screen and the rows below it', 1000, view(0), { start: 0, end: 20 }],
    ['scrolled into the middle: rows either side, edges on steps', 1000, view(6000), { start: 92, end: 120 }],
    ['a list further down the page counts from its own top', 1000, view(6000, 3000), { start: 40, end: 68 }],
    ['the page above the list: only its first rows', 1000, view(0, 5000), { start: 0, end: 4 }],
    ['scrolled past the end: its last rows', 100, view(50_000), { start: 96, end: 100 }],
    ['the end is never past the last row', 30, view(1000), { start: 8, end: 30 }],
    ['an empty list', 0, view(0), { start: 0, end: 0 }],
  ])('%s', (_what, count, v, expected) => {
    expect(rowRange(count, 60, v)).toEqual(expected);
  });

  it('mounts everything where nothing is measured', () => {
    expect(rowRange(500, 60, view(0, 0, 0))).toEqual({ start: 0, end: 500 });
    expect(rowRange(500, 0, view(0))).toEqual({ start: 0, end: 500 });
    expect(rowRange(500, Number.NaN, view(0))).toEqual({ start: 0, end: 500 });
  });

  it('a small scroll keeps the window (no render for every pixel)', () => {
    const at = rowRange(1000, 60, view(6000));
    for (let dy = 1; dy < 60; dy += 7) expect(rowRange(1000, 60, view(6000 + dy))).toEqual(at);
  });

  it('always covers every row on screen', () => {
    for (let top = 0; top < 60_000; top += 997) {
      const { start, end } = rowRange(1000, 60, view(top));
      expect(start).toBeLessThanOrEqual(Math.floor(top / 60));
      expect(end).toBeGreaterThanOrEqual(Math.min(1000, Math.ceil((top + 600) / 60)));
    }
  });
});

describe('withRow', () => {
  it('widens the window to a row and its neighbours, within the list', () => {
    expect(withRow({ start: 10, end: 30 }, 29, 100)).toEqual({ start: 10, end: 30 + OVERSCAN_ROWS });
    expect(withRow({ start: 10, end: 30 }, 12, 100)).toEqual({ start: 12 - OVERSCAN_ROWS, end: 30 });
    expect(withRow({ start: 10, end: 30 }, 99, 100)).toEqual({ start: 10, end: 100 });
    expect(withRow({ start: 10, end: 30 }, 80, 100, 0)).toEqual({ start: 10, end: 81 });
  });
});
