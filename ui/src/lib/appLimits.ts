// An app's daily limit as stored: its schedule (minutes, days, warning) and its block mode.

import { saveAppLimit, type App, type LimitOwner } from '../api';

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

/**
 * Stores the dialog's limit on a tracked app, or on a program it tracks first, in one call
 * that saves all of it or nothing. Answers the saved app; null outside the shell.
 */
export function storeAppLimit(owner: LimitOwner, values: BlockScheduleValues): Promise<App | null> {
  return saveAppLimit(owner, {
    minutes: values.minutes,
    daysOfWeek: values.daysOfWeek,
    warningMinutes: values.warningMinutes,
    blockMode: values.blockMode ?? 'soft',
  });
}

/** Removes the limit; its days and warning stay for the next one. */
export function clearAppLimit(app: Pick<App, 'id'>): Promise<App | null> {
  return saveAppLimit({ id: app.id }, { minutes: null });
}
