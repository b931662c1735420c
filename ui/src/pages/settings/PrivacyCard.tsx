// What Quorvel measures and what it never does, the address-bar switch, and the browser
// extension's status: its pill, what its link lacks, and per browser found what is set up.

import { useState } from 'react';
import { Check, Puzzle, Shield, X } from 'lucide-react';

import { apiErrorToMessage, openExtensionInstallUrl, type ExtensionSetup } from '../../api';
import { ExtensionGuide, ExtensionLinkNotes, extensionPresence } from '../../components/ExtensionGuide';
import { PLATFORM, platformTexts } from '../../lib/platformTexts';
import { toast } from '../../stores/toasts';
import { BrowserSetupList } from './BrowserSetupList';
import { SettingRow, SettingsCard } from './SettingsCard';
import { SettingSwitch } from './SettingSwitch';
import { useExtensionSetup } from './useExtensionStatus';

import './PrivacyCard.css';

const MEASURED = [
  'Which app is in the foreground, and for how long',
  "The domain in your browser's address bar",
  'Your own limits, schedules and focus sessions',
];

const NEVER_MEASURED = [
  'Keystrokes, or what you type',
  'Your clipboard',
  'Screenshots of your screen',
  'File contents, or anything you say',
];

function ExtensionPill({ installed, setup }: { installed: boolean | null; setup: ExtensionSetup | null }) {
  if (installed === null) return <span className="pill pill-quiet">Checking…</span>;
  const presence = extensionPresence(installed, setup?.link);
  // The package put it where a browser here loads it, and no browser has run it since.
  if (presence === 'absent' && (setup?.installed_for?.length ?? 0) > 0) {
    return (
      <span className="pill pill-quiet">
        <span className="pill-dot" aria-hidden="true" />
        Installed, waiting for the browser
      </span>
    );
  }
  if (presence === 'installed') {
    return (
      <span className="pill pill-ok">
        <span className="pill-dot" aria-hidden="true" />
        Installed
      </span>
    );
  }
  return presence === 'unverified' ? (
    <span className="pill pill-near">
      <span className="pill-dot" aria-hidden="true" />
      Unverified link
    </span>
  ) : (
    <span className="pill pill-near">
      <span className="pill-dot" aria-hidden="true" />
      Not installed
    </span>
  );
}

export interface PrivacyCardProps {
  addressBarReading: boolean;
  onToggleAddressBarReading: () => void;
  extensionInstalled: boolean | null;
}

export function PrivacyCard({ addressBarReading, onToggleAddressBarReading, extensionInstalled }: PrivacyCardProps) {
  const [guideOpen, setGuideOpen] = useState(false);
  const setup = useExtensionSetup();

  // On Linux the extension comes with the program, so the store has nothing to offer.
  const install = () => {
    if (PLATFORM === 'linux') {
      setGuideOpen(true);
      return;
    }
    openExtensionInstallUrl().catch((error: unknown) => {
      toast.error('Could not open the extension page', apiErrorToMessage(error));
    });
  };

  return (
    <SettingsCard icon={Shield} title="Privacy" hint="Everything Quorvel measures, on one screen">
      <div className="privacy-card__columns">
        <div className="privacy-card__column">
          <h3 className="privacy-card__heading">
            <Check size={14} aria-hidden="true" className="privacy-card__yes" />
            What Quorvel measures
          </h3>
          <ul className="privacy-card__list">
            {MEASURED.map((item) => (
              <li key={item}>{item}</li>
            ))}
          </ul>
        </div>
        <div className="privacy-card__column">
          <h3 className="privacy-card__heading">
            <X size={14} aria-hidden="true" className="privacy-card__no" />
            What Quorvel never measures
          </h3>
          <ul className="privacy-card__list">
            {NEVER_MEASURED.map((item) => (
              <li key={item}>{item}</li>
            ))}
          </ul>
        </div>
      </div>
      <SettingRow
        title="Address-bar reading"
        hint={platformTexts.addressBarHint}
      >
        <SettingSwitch
          label="Address-bar reading"
          checked={addressBarReading}
          onChange={() => onToggleAddressBarReading()}
        />
      </SettingRow>
      <SettingRow
        title="Browser extension"
        hint="Needed so a blocked site lands on the Quorvel page instead of a browser error. It never sends anything anywhere — it only tells Quorvel which tab is in front."
      >
        <ExtensionPill installed={extensionInstalled} setup={setup} />
        <button type="button" className="btn btn-ghost" onClick={install}>
          <Puzzle size={14} aria-hidden="true" />
          Install
        </button>
      </SettingRow>
      {setup && (
        <div className="privacy-card__extension">
          <ExtensionLinkNotes link={setup.link} />
          {PLATFORM === 'linux' && <BrowserSetupList browsers={setup.browsers} />}
        </div>
      )}
      {PLATFORM === 'linux' && <ExtensionGuide open={guideOpen} onClose={() => setGuideOpen(false)} />}
    </SettingsCard>
  );
}
