// How a focus session behaves: its default length, starting with the system, and quiet
// notifications while it runs.

import { Target } from 'lucide-react';

import { platformTexts } from '../../lib/platformTexts';
import { useDnd } from '../../stores/dnd';
import { FocusLengthPicker } from './FocusLengthPicker';
import { SettingRow, SettingsCard } from './SettingsCard';
import { SettingSwitch } from './SettingSwitch';

const LENGTH_TITLE = 'How long one session runs';
const AUTOSTART_TITLE = platformTexts.autostartTitle;
const DND_TITLE = 'Keep notifications quiet during a session';

export interface FocusCardProps {
  focusMinutes: number;
  onChooseFocusMinutes: (minutes: number) => void;
  startWithWindows: boolean;
  onToggleStartWithWindows: () => void;
}

export function FocusCard({
  focusMinutes,
  onChooseFocusMinutes,
  startWithWindows,
  onToggleStartWithWindows,
}: FocusCardProps) {
  const dndEnabled = useDnd((s) => s.enabled);
  const toggleDnd = useDnd((s) => s.toggle);

  return (
    <SettingsCard icon={Target} title="Focus" hint="How a session behaves">
      <SettingRow
        title={LENGTH_TITLE}
        hint="25 minutes is the usual starting point. 50 is good for deep work. You can change this per session too."
        stacked
      >
        <FocusLengthPicker label={LENGTH_TITLE} minutes={focusMinutes} onChoose={onChooseFocusMinutes} />
      </SettingRow>
      <SettingRow
        title={AUTOSTART_TITLE}
        hint="Runs quietly in the background. It does not take focus or open a window."
      >
        <SettingSwitch label={AUTOSTART_TITLE} checked={startWithWindows} onChange={() => onToggleStartWithWindows()} />
      </SettingRow>
      <SettingRow
        title={DND_TITLE}
        hint={platformTexts.dndHint}
      >
        {/* Off until the stored value is known. */}
        <SettingSwitch label={DND_TITLE} checked={dndEnabled === true} onChange={(next) => void toggleDnd(next)} />
      </SettingRow>
    </SettingsCard>
  );
}
