// The last seven days as bars, today last, with the daily average as a dashed line.

import { dayOfMonth, weekdayShort } from './calendar';
import { formatShortDuration, type CalendarDay } from './rows';

import './WeekChart.css';

export interface WeekChartProps {
  days: readonly CalendarDay[];
  averageSeconds: number;
  today: string;
}

const short = (seconds: number) => formatShortDuration(seconds * 1000);

export function WeekChart({ days, averageSeconds, today }: WeekChartProps) {
  const scale = Math.max(1, ...days.map((d) => d.totalSeconds));
  const showAverage = scale > 1 && averageSeconds > 0;
  const tone = (date: string, base: string) => (date === today ? `${base} ${base}--today` : base);

  return (
    <div className="week-chart">
      <div className="week-chart__row">
        {days.map((d) => (
          <div key={d.date} className={tone(d.date, 'week-chart__label')}>
            <span className="week-chart__weekday">{weekdayShort(d.date)}</span>
            <span className={d.totalSeconds > 0 ? 'week-chart__value nums-tabular' : 'week-chart__value--empty'}>
              {d.totalSeconds > 0 ? short(d.totalSeconds) : '—'}
            </span>
          </div>
        ))}
      </div>
      <div className="week-chart__row week-chart__plot">
        {showAverage && (
          <span
            className="week-chart__average"
            style={{ top: `${(1 - averageSeconds / scale) * 100}%` }}
            aria-hidden="true"
          />
        )}
        {days.map((d) => (
          <div
            key={d.date}
            className={tone(d.date, 'week-chart__track')}
            title={`${d.date} · ${short(d.totalSeconds)}`}
          >
            <span
              className="week-chart__bar"
              style={{ height: d.totalSeconds > 0 ? `max(2px, ${(d.totalSeconds / scale) * 100}%)` : 0 }}
            />
          </div>
        ))}
      </div>
      <div className="week-chart__row">
        {days.map((d) => (
          <span key={d.date} className={tone(d.date, 'week-chart__day') + ' nums-tabular'}>
            {dayOfMonth(d.date)}
          </span>
        ))}
      </div>
      <p className="week-chart__caption">{averageSeconds > 0 ? `${short(averageSeconds)} per day` : 'No usage yet'}</p>
    </div>
  );
}
