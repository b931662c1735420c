// One stored schedule: its kind, name and apps, its days and hours, and its switch, edit
// and delete buttons.

import { Clock, Moon, Pencil, Trash2 } from 'lucide-react';

import type { App, Schedule } from '../../api';
import { blocksText, DAY_BITS, DAY_LETTERS, DAY_SHORT, hasDay, isEveningRule, timeRange } from './rows';

import './ScheduleRow.css';

export interface ScheduleRowProps {
  schedule: Schedule;
  apps: readonly App[];
  live: boolean;
  onToggle(schedule: Schedule, enabled: boolean): void;
  onEdit(schedule: Schedule): void;
  onDelete(schedule: Schedule): void;
}

export function ScheduleRow({ schedule, apps, live, onToggle, onEdit, onDelete }: ScheduleRowProps) {
  const evening = isEveningRule(schedule);
  const Icon = evening ? Moon : Clock;
  const classes = ['schedule-row'];
  if (live) classes.push('schedule-row--live');
  if (!schedule.enabled) classes.push('schedule-row--off');

  return (
    <li className={classes.join(' ')} data-schedule-id={schedule.id}>
      <span
        className={evening ? 'schedule-row__tile schedule-row__tile--evening' : 'schedule-row__tile'}
        aria-hidden="true"
      >
        <Icon size={16} />
      </span>

      <div className="schedule-row__who">
        <div className="schedule-row__name">
          <span className="row-title">{schedule.name}</span>
          {live && <span className="pill pill-accent schedule-row__live">Live</span>}
        </div>
        <div className="row-sub schedule-row__apps">{blocksText(schedule, apps)}</div>
      </div>

      <ul className="schedule-row__days" aria-label="Days this schedule runs">
        {DAY_BITS.map((bit) => {
          const on = hasDay(schedule.days_of_week, bit);
          return (
            <li
              key={bit}
              className={on ? 'schedule-row__day schedule-row__day--on' : 'schedule-row__day'}
              aria-label={DAY_SHORT[bit]}
              // Only the days it runs on are read out; the others are drawn for the eye.
              aria-hidden={on ? undefined : true}
            >
              <span aria-hidden="true">{DAY_LETTERS[bit]}</span>
            </li>
          );
        })}
      </ul>

      <span className="schedule-row__time nums-tabular">{timeRange(schedule)}</span>

      <div className="schedule-row__actions">
        <button
          type="button"
          role="switch"
          className="toggle"
          aria-checked={schedule.enabled}
          aria-label={`${schedule.name} schedule`}
          onClick={() => onToggle(schedule, !schedule.enabled)}
        />
        <button
          type="button"
          className="icon-btn focus-ring"
          title="Edit schedule"
          aria-label={`Edit ${schedule.name}`}
          onClick={() => onEdit(schedule)}
        >
          <Pencil size={15} aria-hidden="true" />
        </button>
        <button
          type="button"
          className="icon-btn focus-ring schedule-row__delete"
          title="Delete schedule"
          aria-label={`Delete ${schedule.name}`}
          onClick={() => onDelete(schedule)}
        >
          <Trash2 size={15} aria-hidden="true" />
        </button>
      </div>
    </li>
  );
}
