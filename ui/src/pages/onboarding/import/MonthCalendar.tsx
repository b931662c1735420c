// A month of daily screen time: brighter cells for busier days, today ringed.

import { ChevronLeft, ChevronRight } from 'lucide-react';
import { useState, type CSSProperties } from 'react';

import {
  canShowNext,
  canShowPrevious,
  monthCells,
  monthOfDate,
  monthTitle,
  shiftMonth,
  type MonthCell,
} from './calendar';
import { formatCellDuration, formatShortDuration, type CalendarDay } from './rows';

import './MonthCalendar.css';

export interface MonthCalendarProps {
  /** The days there is data for, oldest first. */
  days: readonly CalendarDay[];
  today: string;
}

const WEEKDAY_LETTERS = ['S', 'M', 'T', 'W', 'T', 'F', 'S'] as const;

function Cell({ cell }: { cell: MonthCell }) {
  let className = 'month-calendar__cell';
  let style: CSSProperties | undefined;
  if (cell.future) className += ' month-calendar__cell--future';
  else if (cell.totalSeconds === 0) className += ' month-calendar__cell--zero';
  else style = { background: `rgba(245, 165, 36, ${0.18 + 0.7 * cell.intensity})` };
  if (cell.today) className += ' month-calendar__cell--today';

  const tooltip = cell.future
    ? `${cell.date} · future`
    : `${cell.date} · ${formatShortDuration(cell.totalSeconds * 1000)} of focus time`;
  return (
    <div className={className} style={style} title={tooltip} data-date={cell.date}>
      <span className="month-calendar__day nums-tabular">{cell.day}</span>
      {!cell.future && (
        <span className="month-calendar__value nums-tabular">{formatCellDuration(cell.totalSeconds * 1000)}</span>
      )}
    </div>
  );
}

export function MonthCalendar({ days, today }: MonthCalendarProps) {
  const [shown, setShown] = useState(() => monthOfDate(today));
  const first = days[0]?.date ?? today;
  const cells = monthCells(shown, days, today);

  return (
    <div className="month-calendar">
      <div className="month-calendar__nav">
        <button
          type="button"
          className="icon-btn month-calendar__step"
          aria-label="Previous month"
          disabled={!canShowPrevious(shown, first)}
          onClick={() => setShown((m) => shiftMonth(m, -1))}
        >
          <ChevronLeft size={16} aria-hidden="true" />
        </button>
        <span className="month-calendar__title" aria-live="polite">
          {monthTitle(shown)}
        </span>
        <button
          type="button"
          className="icon-btn month-calendar__step"
          aria-label="Next month"
          disabled={!canShowNext(shown, today)}
          onClick={() => setShown((m) => shiftMonth(m, 1))}
        >
          <ChevronRight size={16} aria-hidden="true" />
        </button>
      </div>
      <div className="month-calendar__grid">
        {WEEKDAY_LETTERS.map((letter, i) => (
          <span key={i} className="month-calendar__weekday" aria-hidden="true">
            {letter}
          </span>
        ))}
        {cells.map((cell, i) =>
          cell ? <Cell key={cell.date} cell={cell} /> : <span key={`blank-${i}`} className="month-calendar__blank" />,
        )}
      </div>
    </div>
  );
}
