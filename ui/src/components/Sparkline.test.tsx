import { cleanup, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';

import { Sparkline, sparklinePoints } from './Sparkline';

afterEach(cleanup);

describe('sparklinePoints', () => {
  it.each([
    ['one value sits in the middle, at the bottom', [7], 80, 24, [[40, 21]]],
    ['a rising line spans the inner area', [0, 5, 10], 80, 24, [[2, 21], [40, 12], [78, 3]]],
    ['a flat line lies on the bottom', [3, 3], 80, 24, [[2, 21], [78, 21]]],
    ['negative values are fine', [-10, 10], 24, 16, [[2, 13], [22, 3]]],
    ['a tiny box keeps an inner area of 1', [0, 1], 2, 4, [[2, 4], [3, 3]]],
    ['nothing for no data', [], 80, 24, []],
  ])('%s', (_case, data, width, height, points) => {
    expect(sparklinePoints(data, width, height)).toEqual(points);
  });
});

describe('Sparkline', () => {
  it('draws nothing for an empty list', () => {
    const { container } = render(<Sparkline data={[]} />);
    expect(container.innerHTML).toBe('');
  });

  it('draws a labelled image of its size with a line and a dot on the last point', () => {
    render(<Sparkline data={[1, 3, 2]} color="#f5a524" width={72} height={20} ariaLabel="Last 7 days" />);
    const svg = screen.getByRole('img', { name: 'Last 7 days' });
    expect(svg.getAttribute('viewBox')).toBe('0 0 72 20');
    expect(svg.querySelector('polyline')!.getAttribute('points')).toBe('2,17 36,3 70,10');
    const dot = svg.querySelector('circle')!;
    expect([dot.getAttribute('cx'), dot.getAttribute('cy'), dot.getAttribute('fill')]).toEqual(['70', '10', '#f5a524']);
  });

  it('draws a single value as one point in the middle, labelled "Trend" by default', () => {
    render(<Sparkline data={[5]} />);
    const svg = screen.getByRole('img', { name: 'Trend' });
    expect(svg.querySelector('polyline')!.getAttribute('points')).toBe('40,21');
    expect(svg.querySelector('circle')!.getAttribute('cx')).toBe('40');
  });
});
