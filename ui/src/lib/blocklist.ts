// Rewrites the hosts file from the blocklist as stored right now. A list held by a page can
// be stale (another page or the block page changed it), and an empty list after a failed
// read would unblock everything, so every block or unblock goes through here.

import { applyWebsiteBlocklist, listBlockedWebsites } from '../api';

/** The error text when the stored blocklist answers nothing. */
export const BLOCKLIST_UNREADABLE = 'Could not read the stored blocklist';

/**
 * Reads the stored blocklist afresh and applies its domains. When the read fails or
 * answers nothing it rejects (with the read's error) and applies nothing.
 */
export async function applyStoredBlocklist(): Promise<void> {
  const rows = await listBlockedWebsites();
  if (!Array.isArray(rows)) throw BLOCKLIST_UNREADABLE;
  const domains = [...new Set(rows.map((row) => row.domain))];
  await applyWebsiteBlocklist(domains);
}
