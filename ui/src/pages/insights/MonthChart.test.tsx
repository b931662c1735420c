import { cleanup, render } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';

import { settle } from '../../test/react';
import { dayList } from './days';
import { MonthChart } from './MonthChart';
import { buildSeries } from './rows';

afterEach(cleanup);

describe('MonthChart', () => {
  it('labels every sixth day from the oldest and the minutes axis in hours', async () => {
    const rows = dayList('2026-03-09', 30).map((date, i) => ({ date, seconds: i * 600 }));
    const { month } = buildSeries('2026-03-09', rows, 'en-US');
    const { container } = render(
      <div style={{ width: 720, height: 224 }}>
        <MonthChart data={month} />
      </div>,
    );
    // The axes draw their labels in a later pass.
    await settle();
    const ticks = (axis: string) =>
      [...container.querySelectorAll(`.recharts-${axis}-tick-labels .recharts-cartesian-axis-tick-value`)].map(
        (t) => t.textContent,
      );
    expect(ticks('xAxis')).toEqual(['Feb 8', 'Feb 14', 'Feb 20', 'Feb 26', 'Mar 4']);
    // Whole-minute ticks from 0 up to 290 minutes, written in hours.
    expect(ticks('yAxis')).toEqual(['0', '1.3 h', '2.5 h', '3.8 h', '5 h']);
    expect(container.querySelector('.recharts-area-curve')).not.toBeNull();
    expect(container.querySelector('.recharts-cartesian-axis-tick-line')).toBeNull();
  });
});
