// Settings: for now the head and the two editors' sections, the focus profiles and the
// context rules, each closed until asked for.

import { useState } from 'react';
import { GitBranch, Timer } from 'lucide-react';

import { PageHead } from '../components/PageHead';
import { CollapsibleSection } from './settings/CollapsibleSection';
import { ContextRulesEditor } from './settings/ContextRulesEditor';
import { FocusProfilesEditor } from './settings/FocusProfilesEditor';

import './settings/SettingsPage.css';

export type SettingsSection = 'profiles' | 'rules';

export function SettingsPage() {
  const [openSections, setOpenSections] = useState<ReadonlySet<SettingsSection>>(() => new Set());

  const toggle = (section: SettingsSection) =>
    setOpenSections((open) => {
      const next = new Set(open);
      if (next.has(section)) next.delete(section);
      else next.add(section);
      return next;
    });

  return (
    <div className="settings-page" data-testid="page-settings">
      <PageHead
        eyebrow="Settings"
        title="Make Quorvel yours"
        subtitle="What Quorvel measures, how it behaves, and what it stores — all on this machine."
      />
      <div className="settings-page__cards">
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
      </div>
    </div>
  );
}
