// Settings: what Quorvel measures, what counts as screen time, how a focus session behaves, the theme, the focus-profile
// and context-rule editors, updates, and the way back to a clean slate. The shell keeps the
// page mounted: its stored choices and lists are read again on news that they changed.

import { useState } from 'react';
import { GitBranch, LoaderCircle, Timer } from 'lucide-react';

import { PageHead } from '../components/PageHead';
import { AboutCard } from './settings/AboutCard';
import { AppearanceCard } from './settings/AppearanceCard';
import { CollapsibleSection } from './settings/CollapsibleSection';
import { ContextRulesEditor } from './settings/ContextRulesEditor';
import { DangerZoneCard } from './settings/DangerZoneCard';
import { FocusCard } from './settings/FocusCard';
import { FocusProfilesEditor } from './settings/FocusProfilesEditor';
import { MonitorStatusNote, useMonitorStatus } from './settings/MonitorStatusNote';
import { PrivacyCard } from './settings/PrivacyCard';
import { ResetDialog } from './settings/ResetDialog';
import { ScreenTimeCard } from './settings/ScreenTimeCard';
import { useExtensionStatus } from './settings/useExtensionStatus';
import { useFactoryReset } from './settings/useFactoryReset';
import { usePreferences } from './settings/usePreferences';
import { useUpdates } from './settings/useUpdates';

import './settings/SettingsPage.css';

export type SettingsSection = 'profiles' | 'rules';

export function SettingsPage() {
  const [openSections, setOpenSections] = useState<ReadonlySet<SettingsSection>>(() => new Set());
  const prefs = usePreferences();
  const extensionInstalled = useExtensionStatus();
  const updates = useUpdates();
  const reset = useFactoryReset();
  const monitor = useMonitorStatus();

  const toggle = (section: SettingsSection) =>
    setOpenSections((open) => {
      const next = new Set(open);
      if (next.has(section)) next.delete(section);
      else next.add(section);
      return next;
    });

  return (
    <div className="page-column settings-page" data-testid="page-settings">
      <PageHead
        eyebrow="Settings"
        title="Make Quorvel yours"
        subtitle="What Quorvel measures, how it behaves, and what it stores — all on this machine."
        actions={
          prefs.saving && (
            <span className="pill pill-quiet" role="status">
              <LoaderCircle size={12} aria-hidden="true" className="settings-page__spin" />
              Saving…
            </span>
          )
        }
      />
      <MonitorStatusNote status={monitor} />
      <PrivacyCard
        addressBarReading={prefs.addressBarReading}
        onToggleAddressBarReading={() => void prefs.toggleAddressBarReading()}
        extensionInstalled={extensionInstalled}
      />
      <ScreenTimeCard presenceSource={monitor ? (monitor.presence_source ?? null) : undefined} />
      <FocusCard
        focusMinutes={prefs.focusMinutes}
        onChooseFocusMinutes={prefs.chooseFocusMinutes}
        startWithWindows={prefs.startWithWindows}
        onToggleStartWithWindows={() => void prefs.toggleStartWithWindows()}
      />
      <AppearanceCard theme={prefs.theme} onChooseTheme={(theme) => void prefs.chooseTheme(theme)} />
      <CollapsibleSection
        icon={Timer}
        title="Focus profiles"
        summary="Named sessions — Deep Work, Writing, Study — each with its own length and breaks."
        open={openSections.has('profiles')}
        onToggle={() => toggle('profiles')}
      >
        <FocusProfilesEditor />
      </CollapsibleSection>
      <CollapsibleSection
        icon={GitBranch}
        title="Context rules"
        summary="Block or unblock things based on what is in the foreground."
        open={openSections.has('rules')}
        onToggle={() => toggle('rules')}
      >
        <ContextRulesEditor />
      </CollapsibleSection>
      <AboutCard {...updates} />
      <DangerZoneCard onDeleteEverything={reset.openDialog} />
      <ResetDialog {...reset} />
    </div>
  );
}
