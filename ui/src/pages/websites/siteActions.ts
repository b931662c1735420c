// The Websites page's writes. The stored list and the hosts file are separate steps: when
// the hosts file cannot be written, the stored change stays and the toast says so. Every
// rewrite of the hosts file starts from the blocklist as stored now, never from the
// page's copy, which may be stale. The writes answer nothing: the news of each change
// reads the lists again.

import {
  addBlockedWebsite,
  apiErrorToMessage,
  blockBlockedSiteTemporarily,
  deleteBlockedWebsite,
  unblockBlockedSiteTemporarily,
  type BlockedWebsite,
} from '../../api';
import { applyStoredBlocklist, needsElevation } from '../../lib/blocklist';
import { formatMinutes } from '../../lib/format';
import { platformTexts } from '../../lib/platformTexts';
import { toast } from '../../stores/toasts';

const ADMIN_TOAST_MS = 8000;
const ERROR_TOAST_MS = 6000;

/** Resolves with the failure's text, or null when the hosts file was written. */
async function applyOutcome(): Promise<string | null> {
  try {
    await applyStoredBlocklist();
    return null;
  } catch (error) {
    return apiErrorToMessage(error);
  }
}

/**
 * The add-site dialog's action. Resolves with the error to show inline when the domain
 * could not be stored; once stored, the hosts-file outcome goes to a toast and it
 * resolves null.
 */
export async function addSite(domain: string): Promise<string | null> {
  try {
    await addBlockedWebsite(domain);
  } catch (error) {
    return apiErrorToMessage(error);
  }
  const failure = await applyOutcome();
  if (failure === null) {
    toast.success(`Blocked ${domain}`, 'Stays blocked until you turn it off from this list.');
  } else if (needsElevation(failure)) {
    toast.error(
      'On your list, but not live yet',
      platformTexts.addSiteAdminToast,
      ADMIN_TOAST_MS,
    );
  } else {
    toast.error('Could not apply blocklist', failure, ERROR_TOAST_MS);
  }
  return null;
}

/** The block dialog's Save: 0 minutes blocks for good; `locked` holds a timed block to its end. */
export async function blockSite(domain: string, minutes: number, locked = false): Promise<void> {
  try {
    await blockBlockedSiteTemporarily(domain, minutes, locked);
  } catch (error) {
    const text = apiErrorToMessage(error);
    if (needsElevation(text)) {
      toast.error(
        'Nothing was blocked',
        platformTexts.blockAdminToast,
        ADMIN_TOAST_MS,
      );
    } else {
      toast.error('Could not block site', text, ERROR_TOAST_MS);
    }
    return;
  }
  toast.success(
    `Blocked ${domain}`,
    minutes === 0
      ? 'Stays blocked until you turn the block off.'
      : locked
        ? `Locked: comes back on its own in ${formatMinutes(minutes)}, not before.`
        : `Comes back on its own in ${formatMinutes(minutes)}.`,
  );
}

/** Lifts the block for a while; the domain stays on the stored list. */
export async function unblockFor(domain: string, minutes: number): Promise<void> {
  try {
    await unblockBlockedSiteTemporarily(domain, minutes);
  } catch (error) {
    toast.error('Could not unblock site', apiErrorToMessage(error), ERROR_TOAST_MS);
    return;
  }
  toast.info(`Unblocked ${domain}`, `Blocks again on its own in ${formatMinutes(minutes)}.`);
}

/** "Turn the block off": removes the stored row, then rewrites the hosts file without it. */
export async function turnBlockOff(domain: string, blocked: readonly BlockedWebsite[]): Promise<void> {
  const row = blocked.find((b) => b.domain.toLowerCase() === domain.toLowerCase());
  if (!row) return;
  try {
    await deleteBlockedWebsite(row.id);
  } catch (error) {
    toast.error('Could not unblock site', apiErrorToMessage(error), ERROR_TOAST_MS);
    return;
  }
  const failure = await applyOutcome();
  if (failure === null) {
    toast.success(`Unblocked ${domain}`);
  } else if (needsElevation(failure)) {
    toast.error(
      platformTexts.adminRequiredTitle,
      platformTexts.unblockAdminToast,
      ERROR_TOAST_MS,
    );
  } else {
    toast.error('Could not update hosts file', failure, ERROR_TOAST_MS);
  }
}
