// Deleting everything (through the reset dialog) and running the first-run setup again.

import { Trash2 } from 'lucide-react';

import { apiErrorToMessage } from '../../api';
import { useOnboarding } from '../../stores/onboarding';
import { toast } from '../../stores/toasts';
import { SettingRow, SettingsCard } from './SettingsCard';

import './DangerZoneCard.css';

export function DangerZoneCard({ onDeleteEverything }: { onDeleteEverything: () => void }) {
  const resetOnboarding = useOnboarding((s) => s.reset);

  const runSetup = async () => {
    try {
      await resetOnboarding();
    } catch (error) {
      toast.error('Could not run the setup again', apiErrorToMessage(error));
      return;
    }
    toast.success('Onboarding reset', 'The welcome flow will appear in a moment.');
  };

  return (
    <SettingsCard icon={Trash2} title="Danger zone" danger>
      <SettingRow
        title="Delete all your data"
        hint="Usage history, schedules, focus sessions, websites and settings. This cannot be undone."
      >
        <button type="button" className="btn danger-zone-card__delete" onClick={onDeleteEverything}>
          Delete everything
        </button>
      </SettingRow>
      <SettingRow title="Run the setup again" hint="Re-walks the welcome and import steps. Your usage data is untouched.">
        <button type="button" className="btn btn-ghost" onClick={() => void runSetup()}>
          Run setup
        </button>
      </SettingRow>
    </SettingsCard>
  );
}
