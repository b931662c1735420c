// Shown while the browser extension is not reporting: without it a blocked site gets the
// browser's own error page instead of ours.

import { Puzzle } from 'lucide-react';

import { openExtensionInstallUrl } from '../../api';
import { toast } from '../../stores/toasts';

import './ExtensionNote.css';

function install(): void {
  openExtensionInstallUrl().catch(() => {
    toast.error(
      'Could not open the Chrome Web Store',
      'Open chromewebstore.google.com and search for "Quorvel Blocker".',
      6000,
    );
  });
}

export function ExtensionNote() {
  return (
    <div className="note extension-note">
      <Puzzle className="extension-note__icon" size={16} aria-hidden="true" />
      <p className="extension-note__text">
        <strong>The Chrome extension is not installed.</strong> Until it is, a blocked site shows Chrome's own error page.
      </p>
      <button type="button" className="btn btn-ghost extension-note__install" onClick={install}>
        Install it
      </button>
    </div>
  );
}
