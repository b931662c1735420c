// Shown while the browser extension is not reporting: without it a blocked site gets the
// browser's own error page instead of ours.

import { useState } from 'react';
import { Puzzle } from 'lucide-react';

import { openExtensionInstallUrl } from '../../api';
import { ExtensionGuide } from '../../components/ExtensionGuide';
import { PLATFORM } from '../../lib/platformTexts';
import { toast } from '../../stores/toasts';

import './ExtensionNote.css';

function openStore(): void {
  openExtensionInstallUrl().catch(() => {
    toast.error(
      'Could not open the Chrome Web Store',
      'Open chromewebstore.google.com and search for "Quorvel Blocker".',
      6000,
    );
  });
}

export function ExtensionNote() {
  const [guideOpen, setGuideOpen] = useState(false);
  // On Linux the extension comes with the program, so the store has nothing to offer.
  const install = PLATFORM === 'linux' ? () => setGuideOpen(true) : openStore;

  return (
    <div className="note extension-note">
      <Puzzle className="extension-note__icon" size={16} aria-hidden="true" />
      <p className="extension-note__text">
        <strong>The Chrome extension is not installed.</strong> Until it is, a blocked site shows Chrome's own error page.
      </p>
      <button type="button" className="btn btn-ghost extension-note__install" onClick={install}>
        Install it
      </button>
      {PLATFORM === 'linux' && <ExtensionGuide open={guideOpen} onClose={() => setGuideOpen(false)} />}
    </div>
  );
}
