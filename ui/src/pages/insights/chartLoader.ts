// The month chart's module, with the chart library behind it, loaded once per page life.
// The library is the same chunk that the sidebar warms when the pointer rests on Insights.

import { useEffect, useState } from 'react';

import type { MonthChart } from './MonthChart';

export type MonthChartComponent = typeof MonthChart;

let loaded: MonthChartComponent | null = null;
let pending: Promise<MonthChartComponent> | null = null;

/** The shared load; a failed one is forgotten so that a later call tries again. */
export function loadMonthChart(): Promise<MonthChartComponent> {
  if (loaded) return Promise.resolve(loaded);
  if (!pending) {
    const load = import('./MonthChart').then(
      (module) => {
        loaded = module.MonthChart;
        return loaded;
      },
      (error: unknown) => {
        if (pending === load) pending = null;
        throw error;
      },
    );
    pending = load;
  }
  return pending;
}

/** The chart once its module has arrived; at once when it already has. `retryKey` asks again after a failure. */
export function useMonthChart(retryKey: unknown): MonthChartComponent | null {
  const [chart, setChart] = useState<MonthChartComponent | null>(() => loaded);

  useEffect(() => {
    if (chart) return;
    let alive = true;
    loadMonthChart().then(
      (component) => {
        if (alive) setChart(() => component);
      },
      (error: unknown) => {
        console.warn('[insights] loading the chart failed:', error);
      },
    );
    return () => {
      alive = false;
    };
  }, [chart, retryKey]);

  return chart;
}
