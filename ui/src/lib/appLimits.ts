// An app's daily limit as stored: its schedule (minutes, days, warning) and its block mode.

import { updateAppBlockMode, updateAppBlockSchedule, type App } from '../api';

/** A day mask with all seven days (bit 0 Monday … bit 6 Sunday). */
export const EVERY_DAY = 127;
export const DEFAULT_WARNING_MINUTES = 5;

/** How a set limit blocks (the stored mode 'none' is no limit). */
export type BlockMode = 'soft' | 'hard';

/** A limit as the limit dialog collects it. */
export interface BlockScheduleValues {
  minutes: number;
  daysOfWeek: number;
  warningMinutes: number;
  blockMode: BlockMode;
}

/** A stored day mask as the limit check reads it: none, and 0, mean every day. */
export const limitDays = (mask: number | null | undefined): number => (mask ? mask : EVERY_DAY);

/** Stores the dialog's limit on a tracked app: the schedule first, then the mode. */
export async function storeAppLimit(id: number, values: BlockScheduleValues): Promise<void> {
  await updateAppBlockSchedule({
    id,
    minutes: values.minutes,
    daysOfWeek: values.daysOfWeek,
    warningMinutes: values.warningMinutes,
  });
  await updateAppBlockMode(id, values.blockMode ?? 'soft');
}

/** Removes the limit and keeps its days and warning for the next one. */
export async function clearAppLimit(app: App): Promise<void> {
  await updateAppBlockSchedule({
    id: app.id,
    minutes: null,
    daysOfWeek: app.block_days_of_week ?? EVERY_DAY,
    warningMinutes: app.block_warning_minutes ?? DEFAULT_WARNING_MINUTES,
  });
  await updateAppBlockMode(app.id, 'none');
}
