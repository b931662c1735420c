// Changes to an app's daily limit started from the Today page. Each refreshes the page's
// list of tracked apps and reports its outcome in a toast.

import { addDailyLimitExtra, apiErrorToMessage, listApps, refetch, type App } from '../../api';
import { clearAppLimit, storeAppLimit, type BlockScheduleValues } from '../../lib/appLimits';
import { effectiveLimitAfterExtra, extensionToast } from '../../lib/limitExtension';
import { notify } from './blockSite';
import { limitLengthText } from './rows';

/** Minutes added by the "Limits today" card. */
export const CARD_EXTENSION_MINUTES = 5;

export type SetApps = (apps: App[]) => void;

/** The app the limit dialog is open for. */
export interface LimitTarget {
  bundleId: string;
  displayName: string;
  tracked: App | null;
}

// Shown at once, and kept as the cached list: the page's next read must not bring back the
// apps as they were before this change while news of it is on its way.
async function refreshApps(setApps: SetApps): Promise<void> {
  const apps = await refetch('list_apps', undefined, listApps);
  if (Array.isArray(apps)) setApps(apps);
}

/** Rejects after its error toast, so the dialog stays open. */
export async function saveLimit(target: LimitTarget, values: BlockScheduleValues, setApps: SetApps): Promise<void> {
  const owner = target.tracked
    ? { id: target.tracked.id }
    : { bundleId: target.bundleId, displayName: target.displayName };
  try {
    // Outside the shell nothing is stored, so there is nothing to go on with.
    if (!(await storeAppLimit(owner, values))) return;
    await refreshApps(setApps);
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
    await clearAppLimit(app);
    await refreshApps(setApps);
    notify('info', `Removed the limit on ${target.displayName}`);
  } catch (error) {
    notify('error', 'Could not remove limit', apiErrorToMessage(error), 6000);
    throw error;
  }
}

/**
 * "+5 min" on the "Limits today" card. The effective limit is counted from `appsBefore`,
 * the list as it was before this refresh. A failed refresh keeps the list the page has.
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
  try {
    await refreshApps(setApps);
  } catch {
    // The last list stays; the extension itself went through.
  }
  const answer = result ?? { new_extra: 0, capped: false };
  extensionToast({
    name,
    result: answer,
    minutes: CARD_EXTENSION_MINUTES,
    kind: 'card',
    effectiveMinutes: effectiveLimitAfterExtra([...appsBefore], appId, answer.new_extra),
  });
}
