import { describe, expect, it } from 'vitest';

import { dayList } from './days';
import { buildHeatGrid, heatLevel, heatMapFootnote, heatMapLabel, yearSummary } from './heatmap';
import type { YearDay } from './rows';

const year = (today: string, minutes: (i: number) => number = () => 0): YearDay[] =>
  dayList(today, 365).map((date, i) => ({ date, minutes: minutes(i) }));

describe('heatLevel', () => {
  it.each([
    [-5, 0],
    [0, 0],
    [Number.NaN, 0],
    [1, 1],
    [59, 1],
    [60, 2],
    [239, 2],
    [240, 3],
    [479, 3],
    [480, 4],
    [1440, 4],
  ])('%s minutes is level %s', (minutes, level) => {
    expect(heatLevel(minutes)).toBe(level);
  });
});

describe('buildHeatGrid', () => {
  // 2026-03-11 is a Wednesday; 364 days earlier is a Wednesday too.
  const TODAY = '2026-03-11';

  it('starts on the Sunday before the first day and ends today, leaving the edges empty', () => {
    const grid = buildHeatGrid(year(TODAY), TODAY);
    expect(grid.cells).toHaveLength(365);
    expect(grid.columns).toBe(53);
    expect([grid.width, grid.height]).toEqual([53 * 16 + 20, 7 * 16 + 14]);

    const rowsOf = (column: number) => grid.cells.filter((c) => c.column === column).map((c) => c.row);
    expect(rowsOf(0)).toEqual([3, 4, 5, 6]);
    expect(rowsOf(52)).toEqual([0, 1, 2, 3]);
    expect(grid.cells[0]).toMatchObject({ date: '2025-03-12', column: 0, row: 3, month: 2 });
    expect(grid.cells[364]).toMatchObject({ date: TODAY, column: 52, row: 3 });
    // Every position is used once.
    expect(new Set(grid.cells.map((c) => c.column * 7 + c.row)).size).toBe(365);
  });

  it('names a month above the first column that reaches it', () => {
    const grid = buildHeatGrid(year(TODAY), TODAY);
    expect(grid.monthLabels.map((m) => m.label)).toEqual([
      'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec', 'Jan', 'Feb', 'Mar',
    ]);
    // The grid starts on Sunday 2025-03-09; the first column starting in April is that of April 6.
    expect(grid.monthLabels.slice(0, 2)).toEqual([
      { column: 0, label: 'Mar' },
      { column: 4, label: 'Apr' },
    ]);
    expect(grid.monthLabels.at(-1)).toEqual({ column: 51, label: 'Mar' });
  });

  it('levels each cell by its minutes and fills missing days with 0', () => {
    const days: YearDay[] = [
      { date: '2026-03-09', minutes: 60 },
      { date: '2026-03-11', minutes: 480 },
    ];
    const grid = buildHeatGrid(days, TODAY);
    expect(grid.cells.map((c) => [c.date, c.minutes, c.level, c.row])).toEqual([
      ['2026-03-09', 60, 2, 1],
      ['2026-03-10', 0, 0, 2],
      ['2026-03-11', 480, 4, 3],
    ]);
  });

  it('draws one column holding today when there is no series', () => {
    const grid = buildHeatGrid([], TODAY);
    expect(grid.columns).toBe(1);
    expect(grid.cells).toEqual([{ date: TODAY, minutes: 0, level: 0, month: 2, column: 0, row: 3 }]);
    expect(grid.monthLabels).toEqual([{ column: 0, label: 'Mar' }]);
  });
});

describe('year texts', () => {
  const TODAY = '2026-03-09';

  it('names the first busiest day and the total', () => {
    // Two days share the most minutes; the earlier one is the busiest.
    const days = year(TODAY, (i) => (i === 100 || i === 200 ? 300 : i === 364 ? 5 : 0));
    const summary = yearSummary(days, TODAY);
    expect(summary.busiest?.date).toBe('2025-06-18');
    expect(heatMapLabel(summary, TODAY, 'en-US')).toBe(
      'Time on device per day, Mon, Mar 10 – Mon, Mar 9. Busiest day 5 h on Wed, Jun 18. Total 10 h 5 m across 365 days.',
    );
    expect(heatMapFootnote(summary, 'en-US')).toBe('Busiest day: 5 h on Wed, Jun 18. 10 h 5 m in total.');
  });

  it('leaves the busiest day out when nothing was recorded', () => {
    const summary = yearSummary([{ date: TODAY, minutes: 0 }], TODAY);
    expect(heatMapLabel(summary, TODAY, 'en-US')).toBe(
      'Time on device per day, Mon, Mar 9 – Mon, Mar 9. Total 0 m across 1 day.',
    );
    expect(heatMapFootnote(summary, 'en-US')).toBe('No time recorded in this window yet.');
  });
});
