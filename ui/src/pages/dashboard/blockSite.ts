// Blocking a website from the Today page: store it, mark it blocked on the page, then
// rewrite the hosts file from the stored list (read afresh, never from the page's copy).

import { addBlockedWebsite, apiErrorToMessage } from '../../api';
import { applyStoredBlocklist, needsElevation } from '../../lib/blocklist';
import { platformTexts } from '../../lib/platformTexts';
import { useToasts, type ToastKind } from '../../stores/toasts';

export function notify(kind: ToastKind, title: string, body?: string, durationMs = 4000): void {
  useToasts.getState().push({ kind, title, body, durationMs });
}

/** The "Block" button of a site in the top list. */
export async function blockFromList(domain: string, markBlocked: (domain: string) => void): Promise<void> {
  try {
    await addBlockedWebsite(domain);
  } catch (error) {
    notify('error', 'Could not update blocklist', apiErrorToMessage(error));
    return;
  }
  markBlocked(domain.toLowerCase());
  try {
    await applyStoredBlocklist();
    notify('success', `Blocked ${domain}`);
  } catch (error) {
    const text = apiErrorToMessage(error);
    if (needsElevation(text)) {
      notify(
        'warning',
        platformTexts.adminRequiredTitle,
        platformTexts.dashboardAdminToast,
      );
    } else {
      notify('warning', 'Could not apply blocklist', text);
    }
  }
}

/**
 * "Block it" on the suggestion card. Resolves true when the domain was stored (the card
 * then goes, whether or not the hosts file could be written), false when it was not.
 */
export async function blockFromSuggestion(domain: string, markBlocked: (domain: string) => void): Promise<boolean> {
  try {
    await addBlockedWebsite(domain);
  } catch (error) {
    notify('error', 'Could not block the domain', apiErrorToMessage(error), 6000);
    return false;
  }
  markBlocked(domain.toLowerCase());
  try {
    await applyStoredBlocklist();
    notify('success', `Blocked ${domain}`, 'Added to blocklist and applied to the hosts file.');
  } catch (error) {
    const text = apiErrorToMessage(error);
    if (needsElevation(text)) {
      notify(
        'info',
        `Added ${domain} to your blocklist`,
        platformTexts.suggestionAdminToast,
        7000,
      );
    } else {
      notify('error', 'Could not apply blocklist', text, 6000);
    }
  }
  return true;
}
