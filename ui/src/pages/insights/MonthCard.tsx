// The last 30 days as an area chart, drawn once the chart library has arrived and the page's
// first content is on screen: the library's first render is the page's costliest part.
// While the page is hidden the chart is gone (the placeholder keeps its place); it is drawn
// again after the page's first paint when shown.

import { useMemo } from 'react';

import { useWeightAfterPaint } from '../../hooks/usePageWeight';
import { useMonthChart } from './chartLoader';
import { InsightsCard } from './InsightsCard';
import { monthChartLabel, monthFootnote, type MonthDay } from './rows';

import './MonthCard.css';

export interface MonthCardProps {
  month: readonly MonthDay[];
  /** A new value asks for the chart again after a failed load. */
  retryKey: unknown;
}

export function MonthCard({ month, retryKey }: MonthCardProps) {
  const loaded = useMonthChart(retryKey);
  const Chart = useWeightAfterPaint() ? loaded : null;
  // The placeholder pulses only while the chart's module is on its way.
  const waiting = loaded === null;
  // The same element while the days stay the same, so a refresh does not redraw the chart.
  const chart = useMemo(
    () =>
      Chart ? (
        <Chart data={month} />
      ) : (
        <div
          className={waiting ? 'insights-month__placeholder' : 'insights-month__placeholder insights-month__placeholder--still'}
          data-testid="chart-placeholder"
        />
      ),
    [Chart, month, waiting],
  );
  return (
    <InsightsCard index={3} title="Time on device per day" meta="Last 30 days">
      <div className="insights-month__chart" role="img" aria-label={monthChartLabel(month)}>
        {chart}
      </div>
      <p className="insights-card__foot">{monthFootnote(month)}</p>
    </InsightsCard>
  );
}
