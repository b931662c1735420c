// Shown while the browser extension is not reporting: without it a blocked site gets the
// browser's own error page instead of ours. An extension that reads the blocklist without the
// native host's key does redirect, but its heartbeat is refused: the note says that instead.

import { useCallback, useState } from 'react';
import { Puzzle } from 'lucide-react';

import { extensionLinkState, openExtensionInstallUrl, readExtensionSetup, type ExtensionLink } from '../../api';
import { ExtensionGuide } from '../../components/ExtensionGuide';
import { useNewest } from '../../hooks/useListReads';
import { useRefresh } from '../../hooks/useRefresh';
import { PLATFORM } from '../../lib/platformTexts';
import { toast } from '../../stores/toasts';

import './ExtensionNote.css';

// As often as the page asks for the heartbeat.
const LINK_EVERY_MS = 30000;

function openStore(): void {
  openExtensionInstallUrl().catch(() => {
    toast.error(
      'Could not open the Chrome Web Store',
      'Open chromewebstore.google.com and search for "Quorvel Blocker".',
      6000,
    );
  });
}

/** The link's latest state; a failed read keeps the last one, and an equal one renders nothing. */
function useLink(): ExtensionLink | null {
  const link = useNewest<ExtensionLink | null>(null);
  const read = useCallback(
    () => link.take(readExtensionSetup().then((setup) => setup?.link ?? null)).catch(() => {}),
    [link.take],
  );
  useRefresh(read, { everyMs: LINK_EVERY_MS });
  return link.value;
}

export function ExtensionNote() {
  const [guideOpen, setGuideOpen] = useState(false);
  const unverified = extensionLinkState(useLink()) === 'unverified';
  // On Linux the extension comes with the program, so the store has nothing to offer.
  const install = PLATFORM === 'linux' ? () => setGuideOpen(true) : openStore;

  return (
    <div className="note extension-note">
      <Puzzle className="extension-note__icon" size={16} aria-hidden="true" />
      {unverified ? (
        <p className="extension-note__text">
          <strong>The extension's link is unverified.</strong> Its browser has no native host for Quorvel, so site time
          from the extension is not counted.
        </p>
      ) : (
        <p className="extension-note__text">
          <strong>The Chrome extension is not installed.</strong> Until it is, a blocked site shows Chrome's own error
          page.
        </p>
      )}
      {(PLATFORM === 'linux' || !unverified) && (
        <button type="button" className="btn btn-ghost extension-note__install" onClick={install}>
          {unverified ? 'Show how' : 'Install it'}
        </button>
      )}
      {PLATFORM === 'linux' && <ExtensionGuide open={guideOpen} onClose={() => setGuideOpen(false)} />}
    </div>
  );
}
