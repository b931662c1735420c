// The Schedule page's writes. Creating and editing reject with the backend's error so the
// dialog can show it; each answers what it stored, for the caller to show until the news
// of the change reads the list again.

import { apiErrorToMessage, deleteSchedule, insertSchedule, type Schedule } from '../../api';
import { parseTime, parseTimeOrZero, type ScheduleForm } from './rows';

export const SCHEDULES_KEY = 'list_schedules';

/** The text a dialog shows for a failed write. */
export function errorText(error: unknown): string {
  return error instanceof Error ? error.message : apiErrorToMessage(error);
}

/** A new schedule, switched on and without dates; answers it as stored (null outside the shell). */
export async function createSchedule(form: ScheduleForm): Promise<Schedule | null> {
  return insertSchedule(
    form.name.trim(),
    true,
    form.daysOfWeek,
    parseTime(form.from),
    parseTime(form.to),
    JSON.stringify(form.appIds),
    null,
    null,
  );
}

/**
 * There is no update command: the edited schedule is stored as a new one (keeping the old
 * one's switch and dates) and the old one deleted after it. A failed delete leaves both.
 * Answers the new one as stored.
 */
export async function replaceSchedule(old: Schedule, form: ScheduleForm): Promise<Schedule | null> {
  const stored = await insertSchedule(
    form.name.trim(),
    old.enabled,
    form.daysOfWeek,
    parseTimeOrZero(form.from),
    parseTimeOrZero(form.to),
    JSON.stringify(form.appIds),
    old.start_date,
    old.end_date,
  );
  await deleteSchedule(old.id);
  return stored;
}

export async function removeSchedule(id: number): Promise<void> {
  await deleteSchedule(id);
}
