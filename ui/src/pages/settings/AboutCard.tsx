// The version, the update check and install, and the web site for those who prefer the installer.

import { Download, ExternalLink, Info, LoaderCircle, RefreshCw } from 'lucide-react';

import { openUrl } from '../../api';
import { SettingRow, SettingsCard } from './SettingsCard';
import type { Updates } from './useUpdates';
import { installingLabel, versionHint, WEB_SITE_HOST, WEB_SITE_URL } from './values';

export function AboutCard({ appVersion, updateCheck, checking, installing, updateProgress, check, install }: Updates) {
  const available = updateCheck?.available === true;
  return (
    <SettingsCard icon={Info} title="About">
      <SettingRow title="Version" hint={versionHint(updateCheck, appVersion)}>
        <button
          type="button"
          className="btn btn-ghost"
          disabled={checking || installing}
          aria-busy={checking || undefined}
          onClick={() => void check()}
        >
          <RefreshCw size={14} aria-hidden="true" className={checking ? 'settings-page__spin' : undefined} />
          {checking ? 'Checking…' : 'Check for updates'}
        </button>
        {available && (
          <button
            type="button"
            className="btn btn-primary"
            disabled={installing}
            aria-busy={installing || undefined}
            onClick={() => void install()}
          >
            {installing ? (
              <LoaderCircle size={14} aria-hidden="true" className="settings-page__spin" />
            ) : (
              <Download size={14} aria-hidden="true" />
            )}
            <span className="nums-tabular">
              {installing ? installingLabel(updateProgress) : `Install v${updateCheck.latest_version ?? '?'}`}
            </span>
          </button>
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
