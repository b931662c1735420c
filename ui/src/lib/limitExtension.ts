// The effective daily limit after an extension, and the toast that states it. Shared by
// the limit prompts and the Today page's "Limits today" card so both say the same thing.

import type { App, DailyLimitExtraResult } from '../api';
import { toast } from '../stores/toasts';

/**
 * The app's stored daily limit plus today's whole extension. The hit's own limit already
 * holds the previous extension, so it cannot be used as the base.
 */
export function effectiveLimitAfterExtra(apps: App[] | null, appId: number, newExtra: number): number {
  const app = apps?.find((a) => a.id === appId);
  return (app?.daily_limit_minutes ?? 0) + newExtra;
}

/**
 * Where the extension came from: `prompt` (soft-block dialog, hard-block banner),
 * `warning` (the countdown before a close) or `card` (the Today page's list of limits).
 */
export type ExtensionToastKind = 'prompt' | 'warning' | 'card';

export interface ExtensionToastInput {
  name: string;
  result: DailyLimitExtraResult;
  /** The minutes just added. */
  minutes: number;
  kind: ExtensionToastKind;
  /** The limit now in force, from `effectiveLimitAfterExtra`. */
  effectiveMinutes: number;
}

/** Shows the outcome of a successful extension; returns the toast's id. */
export function extensionToast({ name, result, minutes, kind, effectiveMinutes }: ExtensionToastInput): string {
  const limitLine = `${name}'s effective limit is now ${effectiveMinutes}m. Resets at midnight.`;
  if (result.capped) {
    const where = kind === 'warning' ? "You're already at" : "You're at";
    return toast.warning(`Daily cap reached on ${name}`, `${where} the 4-hour daily grace cap. ${limitLine}`);
  }
  const title = kind === 'card' ? `Extended +${minutes} min for ${name}` : `Extended +${minutes} min for today`;
  return toast.success(title, limitLine);
}
