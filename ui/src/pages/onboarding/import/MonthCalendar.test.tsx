import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';

import { MonthCalendar } from './MonthCalendar';
import { calendarDays } from './rows';

afterEach(cleanup);

// 1 March 2026: the 180 days reach back to 3 September 2025.
const TODAY = '2026-03-01';
const days = calendarDays(
  [
    { date: TODAY, site_seconds: 60, app_seconds: 0 },
    { date: '2026-02-27', site_seconds: 3600, app_seconds: 1800 },
  ],
  new Date(2026, 2, 1, 8),
);

const cell = (date: string) => document.querySelector(`[data-date="${date}"]`) as HTMLElement | null;
const previous = () => screen.getByRole('button', { name: 'Previous month' }) as HTMLButtonElement;
const next = () => screen.getByRole('button', { name: 'Next month' }) as HTMLButtonElement;

describe('MonthCalendar on the first day of a month', () => {
  it('opens on this month with today ringed and every later day in the future', () => {
    render(<MonthCalendar days={days} today={TODAY} />);
    expect(next().disabled).toBe(true);
    expect(previous().disabled).toBe(false);

    expect(cell(TODAY)?.title).toBe('2026-03-01 · 1m of focus time');
    expect(cell(TODAY)?.className).toContain('month-calendar__cell--today');
    expect(cell(TODAY)?.textContent).toBe('11m');
    expect(cell('2026-03-02')?.title).toBe('2026-03-02 · future');
    expect(cell('2026-03-02')?.textContent).toBe('2');
    expect(cell('2026-03-31')?.className).toContain('month-calendar__cell--future');
  });

  it('goes back as far as the month of the first day of data, and forward to this month', () => {
    render(<MonthCalendar days={days} today={TODAY} />);
    fireEvent.click(previous());
    expect(cell('2026-02-27')?.textContent).toBe('271h 30m');
    expect(cell('2026-02-28')?.textContent).toBe('280');
    expect(cell('2026-02-28')?.title).toBe('2026-02-28 · 0s of focus time');
    expect(next().disabled).toBe(false);

    for (let i = 0; i < 5; i++) fireEvent.click(previous());
    expect(cell('2025-09-01')).not.toBeNull();
    expect(previous().disabled).toBe(true);

    for (let i = 0; i < 6; i++) fireEvent.click(next());
    expect(cell(TODAY)).not.toBeNull();
    expect(next().disabled).toBe(true);
  });
});
