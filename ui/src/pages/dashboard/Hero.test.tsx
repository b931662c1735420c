import { cleanup, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import type { UsageTick } from '../../api';
import type { UsageTickState } from '../../hooks/useUsageTick';
import { Hero } from './Hero';
import type { PolledValue } from './usePolledValue';

const NOW = 1_773_000_000_000;
const NO_TICK: UsageTickState = { summary: null, lastEventAt: 0 };
const WEEK = [1, 2, 3, 4, 5, 6, 7];

function tickAgo(ms: number, total: number): UsageTickState {
  const summary: UsageTick = {
    date: '2026-03-09',
    total_today_seconds: total,
    current_app_exe: null,
    current_app_name: null,
    current_app_seconds_today: 0,
    generated_at: 0,
  };
  return { summary, lastEventAt: NOW - ms };
}

const polled = (fields: Partial<PolledValue<number>>): PolledValue<number> => ({
  value: 0,
  error: null,
  loading: false,
  lastUpdatedAt: null,
  ...fields,
});

const READ = polled({ value: 3600, lastUpdatedAt: NOW - 5000 });

function renderHero(tick: UsageTickState, total: PolledValue<number>) {
  render(<Hero tick={tick} total={total} trend={WEEK} />);
  return {
    number: screen.getByTestId('hero-total').textContent,
    share: screen.getByRole('progressbar').getAttribute('aria-label'),
    error: screen.queryByText("Could not read today's total. Try again in a moment."),
  };
}

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(NOW);
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe('Hero', () => {
  it.each([
    ['a tick 29 s old decides', tickAgo(29000, 7200), '2 h'],
    ['a tick 31 s old gives way to the polled total', tickAgo(31000, 7200), '1 h'],
    ['without a tick the polled total shows', NO_TICK, '1 h'],
  ])('%s', (_case, tick, expected) => {
    expect(renderHero(tick, READ).number).toBe(expected);
  });

  it.each([
    [3600, '25% of a 4 hour day', '25%'],
    [14400, '100% of a 4 hour day', '100%'],
    [40000, '100% of a 4 hour day', '100%'],
  ])('shows %i seconds as a share of a four-hour day', (seconds, label, width) => {
    const { share } = renderHero(NO_TICK, polled({ value: seconds, lastUpdatedAt: NOW }));
    expect(share).toBe(label);
    expect(screen.getByText(`${label.split(' ')[0]} of a 4 h day`)).toBeTruthy();
    expect((screen.getByRole('progressbar').firstElementChild as HTMLElement).style.width).toBe(width);
  });

  it('reads a dash until the poll has answered, even with a fresh tick', () => {
    expect(renderHero(tickAgo(1000, 7200), polled({ loading: true }))).toMatchObject({ number: '—', error: null });
  });

  it('says so under the bar when the total was never read', () => {
    const { number, error } = renderHero(NO_TICK, polled({ error: 'database is locked' }));
    expect(number).toBe('0 m');
    expect(error).not.toBeNull();
    cleanup();
    // With a tick it still shows the tick's figure.
    expect(renderHero(tickAgo(1000, 5400), polled({ error: 'database is locked' })).number).toBe('1 h 30 m');
  });

  it('keeps quiet about a failure once the total has been read', () => {
    const { number, error } = renderHero(NO_TICK, { ...READ, error: 'database is locked' });
    expect(number).toBe('1 h');
    expect(error).toBeNull();
  });

  it('draws the week as a trend line', () => {
    renderHero(NO_TICK, READ);
    expect(screen.getByRole('img', { name: 'On-device time, last 7 days' }).getAttribute('width')).toBe('72');
  });
});
