// Changes to an app's daily limit started from the Today page. Each shows what its write
// answered at once (the news of it reads the list again) and reports its outcome in a toast.

import type { Dispatch, SetStateAction } from 'react';

import { addDailyLimitExtra, apiErrorToMessage, updateCachedValue, withRecord, type App } from '../../api';
import { clearAppLimit, storeAppLimit, type BlockScheduleValues } from '../../lib/appLimits';
import { localDateToday } from '../../lib/format';
import { effectiveLimitAfterExtra, extensionToast } from '../../lib/limitExtension';
import { notify } from './blockSite';
import { limitLengthText } from './rows';

/** Minutes added by the "Limits today" card. */
export const CARD_EXTENSION_MINUTES = 5;

export type SetApps = Dispatch<SetStateAction<App[]>>;

/** The app the limit dialog is open for. */
export interface LimitTarget {
  bundleId: string;
  displayName: string;
  tracked: App | null;
}

// Shown at once, and in the cached list: a read before the news lands must not bring back
// the apps as they were before this change.
function showApp(setApps: SetApps, change: (apps: App[]) => App[]): void {
  setApps(change);
  updateCachedValue<App[] | null>('list_apps', (held) => (Array.isArray(held) ? change(held) : held));
}

/** Rejects after its error toast, so the dialog stays open. */
export async function saveLimit(target: LimitTarget, values: BlockScheduleValues, setApps: SetApps): Promise<void> {
  const owner = target.tracked
    ? { id: target.tracked.id }
    : { bundleId: target.bundleId, displayName: target.displayName };
  try {
    // Outside the shell nothing is stored, so there is nothing to go on with.
    const saved = await storeAppLimit(owner, values);
    if (!saved) return;
    showApp(setApps, (apps) => withRecord(apps, saved));
    notify('success', `Set ${limitLengthText(values.minutes)} limit on ${target.displayName}`);
  } catch (error) {
    notify('error', 'Could not save block schedule', apiErrorToMessage(error), 6000);
    throw error;
  }
}

/** Rejects after its error toast, so the dialog stays open. */
export async function removeLimit(target: LimitTarget, setApps: SetApps): Promise<void> {
  const app = target.tracked;
  if (!app) return;
  try {
    const saved = await clearAppLimit(app);
    if (saved) showApp(setApps, (apps) => withRecord(apps, saved));
    notify('info', `Removed the limit on ${target.displayName}`);
  } catch (error) {
    notify('error', 'Could not remove limit', apiErrorToMessage(error), 6000);
    throw error;
  }
}

/**
 * "+5 min" on the "Limits today" card. The effective limit is counted from `appsBefore`,
 * the list as it was before the extension.
 */
export async function extendFromCard(
  appId: number,
  name: string,
  appsBefore: readonly App[],
  setApps: SetApps,
): Promise<void> {
  let result;
  try {
    result = await addDailyLimitExtra(appId, CARD_EXTENSION_MINUTES);
  } catch (error) {
    notify('error', `Could not extend ${name}`, apiErrorToMessage(error), 6000);
    return;
  }
  const answer = result ?? { new_extra: 0, capped: false };
  if (result) {
    const extra = { daily_limit_extra_minutes: result.new_extra, daily_limit_extra_date: localDateToday() };
    showApp(setApps, (apps) => apps.map((app) => (app.id === appId ? { ...app, ...extra } : app)));
  }
  extensionToast({
    name,
    result: answer,
    minutes: CARD_EXTENSION_MINUTES,
    kind: 'card',
    effectiveMinutes: effectiveLimitAfterExtra([...appsBefore], appId, answer.new_extra),
  });
}
