import { afterEach, describe, expect, it, vi } from 'vitest';

afterEach(() => {
  vi.doUnmock('./MonthChart');
});

describe('loadMonthChart', () => {
  it('shares one load, keeps what arrived and tries again after a failure', async () => {
    let attempts = 0;
    const MonthChart = () => null;
    vi.doMock('./MonthChart', () => {
      attempts += 1;
      if (attempts === 1) throw new Error('offline');
      return { MonthChart };
    });
    vi.resetModules();
    const { loadMonthChart } = await import('./chartLoader');

    const first = loadMonthChart();
    expect(loadMonthChart()).toBe(first);
    await expect(first).rejects.toThrow();

    const second = loadMonthChart();
    expect(second).not.toBe(first);
    await expect(second).resolves.toBe(MonthChart);
    await expect(loadMonthChart()).resolves.toBe(MonthChart);
    expect(attempts).toBe(2);
  });
});
