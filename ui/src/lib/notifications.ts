// System notifications for the daily-limit prompts. The user is asked for permission
// at most once per page life: the first answer, a refusal or failure included, holds.

import { shellBridge, type ShellBridge } from '../api';
import { describeValue } from '../api/format';
import { useToasts } from '../stores/toasts';

let permissionChecked = false;
let permissionGranted = false;
// A desktop without a notification service fails every notice: said once per page life.
let failureLogged = false;

function webNotification(): typeof Notification | undefined {
  return typeof Notification === 'undefined' ? undefined : Notification;
}

async function alreadyGranted(bridge: ShellBridge): Promise<boolean> {
  const web = webNotification();
  // The web view's own answer wins once it is decided.
  if (web && web.permission !== 'default') return web.permission === 'granted';
  return bridge.isNotificationPermissionGranted();
}

async function askUser(bridge: ShellBridge): Promise<string> {
  const web = webNotification();
  if (web && typeof web.requestPermission === 'function') return web.requestPermission();
  return String(await bridge.invoke('plugin:notification|request_permission'));
}

export async function ensureNotificationPermission(): Promise<boolean> {
  if (permissionChecked) return permissionGranted;
  // Set before the first await so that a second caller does not ask again.
  permissionChecked = true;
  const bridge = shellBridge();
  if (!bridge) return false;
  try {
    if (await alreadyGranted(bridge)) {
      permissionGranted = true;
      return true;
    }
    permissionGranted = (await askUser(bridge)) === 'granted';
    return permissionGranted;
  } catch {
    permissionGranted = false;
    return false;
  }
}

// The notice the desktop could not show goes to the window's toasts instead; do-not-disturb
// keeps it, as it keeps the system notifications.
function showInWindow(title: string, body: string): void {
  useToasts.getState().push({ kind: 'warning', title, body, evenInDnd: true });
}

/**
 * `toast`: a notice the desktop cannot show becomes a toast. `banner`: the window already
 * shows the same words in the toasts' corner (the hard-block banner), so a toast would only
 * cover it.
 */
type InWindow = 'toast' | 'banner';

async function show(title: string, body: string, failureTag: string, inWindow: InWindow = 'toast'): Promise<void> {
  if (!(await ensureNotificationPermission())) return;
  const bridge = shellBridge();
  if (!bridge) return;
  try {
    await bridge.invoke('plugin:notification|notify', { options: { title, body } });
    return;
  } catch (error) {
    if (!failureLogged) {
      failureLogged = true;
      console.warn(failureTag, describeValue(error));
    }
  }
  if (inWindow === 'banner') return;
  try {
    showInWindow(title, body);
  } catch (error) {
    console.warn('[focus] the notice could not be shown in the window either:', describeValue(error));
  }
}

export function notifySoftBlock(appName: string, limitMinutes: number, usedMinutes: number): Promise<void> {
  return show(
    'Time for a break',
    `You've used ${usedMinutes}m of your ${limitMinutes}-min limit on ${appName} today.`,
    '[focus] soft block notification failed:',
  );
}

/** `reason`: the sentence saying what closed the app when no limit did (a schedule, a focus session). */
export function notifyHardBlock(
  appName: string,
  limitMinutes: number,
  usedMinutes: number,
  reason?: string,
): Promise<void> {
  return show(
    `Closed ${appName}`,
    reason === undefined
      ? `Hit your ${limitMinutes}-min daily limit (${usedMinutes}m). Open Quorvel to adjust.`
      : `${reason} Open Quorvel to adjust.`,
    '[focus] hard block notification failed:',
    'banner',
  );
}

export function notifyHardBlockWarning(appName: string, seconds: number, reason?: string): Promise<void> {
  return show(
    `Closing ${appName}`,
    reason === undefined
      ? `Hitting your daily limit. Closing in ${seconds}s — open Quorvel to cancel or extend.`
      : `${reason} Closing in ${seconds}s — open Quorvel to cancel.`,
    '[focus] hard block warning notification failed:',
  );
}
