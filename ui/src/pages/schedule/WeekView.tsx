// "This week": every enabled schedule drawn on a grid of the seven days, with a line at
// the current time in today's column; the line keeps its own minute clock, so only it
// renders as time goes by. For assistive technology the grid is one image described in
// sentences.

import { useId, useMemo } from 'react';

import type { Schedule } from '../../api';
import {
  axisLabels,
  blockTooltip,
  DAY_BITS,
  DAY_SHORT,
  dayBit,
  nowLinePercent,
  weekBlocks,
  weekDescription,
  weekWindow,
  type WeekWindow,
} from './rows';
import { useMinute } from './useMinute';

import './WeekView.css';

export interface WeekViewProps {
  schedules: readonly Schedule[];
  now: Date;
}

export function WeekView({ schedules, now }: WeekViewProps) {
  const titleId = useId();
  const hours = useMemo(() => weekWindow(schedules), [schedules]);
  const columns = useMemo(() => weekBlocks(schedules, hours), [schedules, hours]);
  const labels = axisLabels(hours);
  const today = dayBit(now);

  return (
    <section className="card week-view" aria-labelledby={titleId}>
      <div className="week-view__head">
        <h2 id={titleId} className="week-view__title">
          This week
        </h2>
        <div className="legend week-view__legend">
          <span className="legend-item">
            <span className="legend-swatch week-view__swatch--day" aria-hidden="true" />
            Daytime rule
          </span>
          <span className="legend-item">
            <span className="legend-swatch week-view__swatch--evening" aria-hidden="true" />
            Evening rule
          </span>
        </div>
      </div>

      <div className="week-view__grid" role="img" aria-label={weekDescription(schedules)} data-testid="week-grid">
        <div className="week-view__axis-col">
          <div className="week-view__day-name" aria-hidden="true" />
          <div className="week-view__axis">
            {labels.map((label, i) => (
              <span key={i} className="week-view__axis-label">
                {label}
              </span>
            ))}
          </div>
        </div>
        {DAY_BITS.map((bit) => (
          <div key={bit} className={bit === today ? 'week-view__day week-view__day--today' : 'week-view__day'}>
            <div className="week-view__day-name">{DAY_SHORT[bit]}</div>
            <div className="week-view__column" data-day={DAY_SHORT[bit]}>
              {(columns[bit] ?? []).map((b, i) => (
                <div
                  key={`${b.schedule.id}-${i}`}
                  className={b.evening ? 'week-view__block week-view__block--evening' : 'week-view__block'}
                  style={{ top: `${b.top}%`, height: `${b.height}%` }}
                  title={blockTooltip(b.schedule)}
                />
              ))}
              {bit === today && <NowLine hours={hours} />}
            </div>
          </div>
        ))}
      </div>

      <p className="week-view__caption">The white line is now. Amber is a daytime rule, blue is an evening one.</p>
    </section>
  );
}

function NowLine({ hours }: { hours: WeekWindow }) {
  const at = nowLinePercent(hours, useMinute());
  if (at === null) return null;
  return <div className="week-view__now" style={{ top: `${at}%` }} data-testid="now-line" />;
}
