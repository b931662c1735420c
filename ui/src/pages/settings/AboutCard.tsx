// The version, the update check and install, and the web site for those who prefer the installer.

import { Download, ExternalLink, Info, RefreshCw } from 'lucide-react';

import { openUrl } from '../../api';
import { BusyButton } from '../../components/BusyButton';
import { SettingRow, SettingsCard } from './SettingsCard';
import type { Updates } from './useUpdates';
import { installingLabel, versionHint, WEB_SITE_HOST, WEB_SITE_URL } from './values';

export function AboutCard({ appVersion, updateCheck, checking, installing, updateProgress, check, install }: Updates) {
  const available = updateCheck?.available === true;
  return (
    <SettingsCard icon={Info} title="About">
      <SettingRow title="Version" hint={versionHint(updateCheck, appVersion)}>
        <BusyButton
          className="btn btn-ghost"
          busy={checking}
          icon={RefreshCw}
          spinner={RefreshCw}
          busyLabel="Checking…"
          disabled={installing}
          onClick={() => void check()}
        >
          Check for updates
        </BusyButton>
        {available && (
          <BusyButton className="btn btn-primary" busy={installing} icon={Download} onClick={() => void install()}>
            <span className="nums-tabular">
              {installing ? installingLabel(updateProgress) : `Install v${updateCheck.latest_version ?? '?'}`}
            </span>
          </BusyButton>
        )}
      </SettingRow>
      {available && (
        <SettingRow
          title="Prefer the installer?"
          hint="You can also download the latest version from the website and run it yourself."
        >
          <button type="button" className="btn btn-ghost" onClick={() => void openUrl(WEB_SITE_URL).catch(() => {})}>
            <ExternalLink size={14} aria-hidden="true" />
            Open {WEB_SITE_HOST}
          </button>
        </SettingRow>
      )}
    </SettingsCard>
  );
}
