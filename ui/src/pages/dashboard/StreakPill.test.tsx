import { cleanup, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';

import { StreakPill } from './StreakPill';

afterEach(() => cleanup());

describe('StreakPill', () => {
  it.each([
    [1, '1 day', '1 consecutive day with at least one completed focus session'],
    [2, '2 day streak', '2 consecutive days with at least one completed focus session'],
    [14, '14 day streak', '14 consecutive days with at least one completed focus session'],
  ])('%i days read "%s"', (days, text, title) => {
    render(<StreakPill days={days} />);
    const pill = screen.getByTestId('streak-pill');
    expect(pill.textContent).toBe(text);
    expect(pill.getAttribute('title')).toBe(title);
  });

  it.each([0, -3])('is hidden at %i days', (days) => {
    const { container } = render(<StreakPill days={days} />);
    expect(container.innerHTML).toBe('');
  });
});
