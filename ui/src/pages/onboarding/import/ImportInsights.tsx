// The week as a chart beside the one site or app that took the most of it.

import { ChartColumn, Lightbulb } from 'lucide-react';

import { formatShortDuration, type CalendarDay, type TimeSink } from './rows';
import { WeekChart } from './WeekChart';

import './ImportInsights.css';

function TopTimeSink({ sink, share }: { sink: TimeSink | undefined; share: number | null }) {
  let detail;
  if (!sink) {
    detail = <p className="import-insights__detail">Track an app to see your top time sink</p>;
  } else {
    const total = `${formatShortDuration(sink.seconds * 1000)} total`;
    detail =
      share === null ? (
        <p className="import-insights__detail">
          {total} · {sink.kind === 'site' ? 'website' : 'app'}
        </p>
      ) : (
        <>
          <p className="import-insights__detail">
            {share}% of your time · {total}
          </p>
          <div className="bar import-insights__share" title={`${share}% of your last 7 days`}>
            <span style={{ width: `${Math.min(100, share)}%` }} />
          </div>
        </>
      );
  }
  return (
    <>
      <p className="import-insights__sink" title={sink?.label}>
        {sink?.label ?? '—'}
      </p>
      {detail}
    </>
  );
}

export interface ImportInsightsProps {
  last7: readonly CalendarDay[];
  averageSeconds: number;
  today: string;
  top: TimeSink | undefined;
  share: number | null;
}

export function ImportInsights({ last7, averageSeconds, today, top, share }: ImportInsightsProps) {
  return (
    <section className="import-insights" aria-label="Insights">
      <div className="card import-insights__box" role="group" aria-label="Last 7 days chart">
        <h3 className="import-section__title">
          <ChartColumn size={14} aria-hidden="true" />
          Last 7 days
        </h3>
        <WeekChart days={last7} averageSeconds={averageSeconds} today={today} />
      </div>
      <div className="card import-insights__box" role="group" aria-label="Top time sink">
        <h3 className="import-section__title">
          <Lightbulb size={14} aria-hidden="true" />
          Top time sink
        </h3>
        <TopTimeSink sink={top} share={share} />
      </div>
    </section>
  );
}
