// Where an app stands against its daily limit today. Decided the way the monitor's limit
// check decides it, so no page calls an app "over" while the monitor leaves it alone, and
// every page counts today's extension the same way.

import type { App } from '../api';

export type LimitStatus = 'none' | 'track' | 'near' | 'over';

export interface LimitFigures {
  /** Today's seconds in front. */
  seconds: number;
  /** The stored daily limit; none or 0 or less is no limit. */
  limitMinutes: number | null | undefined;
  /** Today's extension, from `todaysExtraMinutes`. */
  extraMinutes?: number;
}

export interface LimitDecision {
  status: LimitStatus;
  /** The limit in force today (the extension included), in seconds; 0 without a limit. */
  limitSeconds: number;
  /** Seconds past that limit; 0 unless over. */
  overSeconds: number;
  /** Today's seconds over the limit in force, 0 to 1; 0 without a limit. */
  fill: number;
}

/**
 * The extension that counts today: one stored for another day does not, and a negative
 * one counts as none.
 */
export function todaysExtraMinutes(
  extraMinutes: number | null | undefined,
  extraDate: string | null | undefined,
  today: string,
): number {
  return extraDate === today && (extraMinutes ?? 0) > 0 ? (extraMinutes as number) : 0;
}

/** Today's extension of a tracked app. */
export const appExtraMinutes = (app: App, today: string): number =>
  todaysExtraMinutes(app.daily_limit_extra_minutes, app.daily_limit_extra_date, today);

/**
 * Over only once today's seconds pass the limit in force: the monitor enforces from the
 * first second after it, so reaching it exactly is near. Near from 80 % of it.
 */
export function decideLimit({ seconds, limitMinutes, extraMinutes = 0 }: LimitFigures): LimitDecision {
  const limit = limitMinutes ?? 0;
  if (!(limit > 0)) return { status: 'none', limitSeconds: 0, overSeconds: 0, fill: 0 };
  const limitSeconds = (limit + Math.max(0, extraMinutes)) * 60;
  const used = Math.max(0, seconds);
  // Whole numbers compared, so 80 % of an odd minute count is not left to rounding.
  const status: LimitStatus = used > limitSeconds ? 'over' : used * 5 >= limitSeconds * 4 ? 'near' : 'track';
  return {
    status,
    limitSeconds,
    overSeconds: status === 'over' ? used - limitSeconds : 0,
    fill: Math.min(1, used / limitSeconds),
  };
}

/** Where a tracked app (or none) stands with today's seconds. */
export function decideAppLimit(app: App | null | undefined, seconds: number, today: string): LimitDecision {
  return decideLimit({
    seconds,
    limitMinutes: app?.daily_limit_minutes,
    extraMinutes: app ? appExtraMinutes(app, today) : 0,
  });
}
