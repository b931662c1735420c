// The Settings page's fixed choices and the texts it builds from what the backend answered.

import type { UpdateCheck, UpdateProgress } from '../../api';
import { MAX_FOCUS_MINUTES, MIN_FOCUS_MINUTES } from '../../stores/focusPresets';
import type { Theme } from '../../theme/theme';

/** Where new versions are published; the updater's fallback when it cannot do the job itself. */
export const WEB_SITE_URL = 'https://quorvel.app';
export const WEB_SITE_HOST = 'quorvel.app';

export const FOCUS_LENGTH_CHIPS: readonly number[] = [15, 25, 50, 90];

export const THEME_OPTIONS: readonly { id: Theme; label: string }[] = [
  { id: 'dark', label: 'Dark' },
  { id: 'light', label: 'Light' },
  { id: 'system', label: 'System' },
];

export function isTheme(value: unknown): value is Theme {
  return value === 'dark' || value === 'light' || value === 'system';
}

/** The chip shown as chosen: one of the four lengths, or 'custom' for any other. */
export function chosenFocusChip(minutes: number): number | 'custom' {
  return FOCUS_LENGTH_CHIPS.includes(minutes) ? minutes : 'custom';
}

/**
 * What the custom field's text makes of the focus length: whole minutes within 5..90, or
 * null when the text is no number at all.
 */
export function customFocusMinutes(text: string): number | null {
  if (text.trim() === '') return null;
  const value = Number(text);
  if (!Number.isFinite(value)) return null;
  return Math.min(MAX_FOCUS_MINUTES, Math.max(MIN_FOCUS_MINUTES, Math.round(value)));
}

/** The install button's text while the download runs. */
export function installingLabel(progress: UpdateProgress | null): string {
  if (!progress || progress.total === null || !(progress.total > 0)) return 'Installing…';
  // A server may send more than it announced; the bar never says more than done.
  const percent = Math.min(100, Math.round((progress.downloaded * 100) / progress.total));
  return `Installing… ${percent}%`;
}

export function updateAvailableBody(check: UpdateCheck): string {
  return `${check.current_version} → ${check.latest_version ?? '?'}`;
}

export const UP_TO_DATE = 'Quorvel is up to date.';
export const CHECK_FAILED_BODY = `The latest installer is always on ${WEB_SITE_HOST}.`;
export const INSTALL_RETURNED_BODY = `Quorvel could not install the update. Try again, or download it from ${WEB_SITE_HOST}.`;

/** The Version row's hint: the last check's answer once there is one, else what is installed. */
export function versionHint(check: UpdateCheck | null, version: string | null): string {
  if (check) {
    return check.message ? `Current v${check.current_version} — ${check.message}` : `Current v${check.current_version}`;
  }
  const name = version ? `Quorvel v${version}` : 'Quorvel';
  return `${name}. New versions are published on ${WEB_SITE_HOST}.`;
}

/** The reset dialog asks for this word, exactly as written. */
export const RESET_WORD = 'RESET';

/** The reset shows "Resetting…" at least this long, then "Done" this long before the reload. */
export const RESET_MIN_BUSY_MS = 800;
export const RESET_DONE_MS = 600;
