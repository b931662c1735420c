// The colour theme: dark, light, or following the system.

import { Monitor, Moon, Sun, type LucideIcon } from 'lucide-react';

import { platformTexts } from '../../lib/platformTexts';
import type { Theme } from '../../theme/theme';
import { SettingRow, SettingsCard } from './SettingsCard';
import { THEME_OPTIONS } from './values';

const THEME_ICON: Record<Theme, LucideIcon> = { dark: Moon, light: Sun, system: Monitor };

export interface AppearanceCardProps {
  theme: Theme;
  onChooseTheme: (theme: Theme) => void;
}

export function AppearanceCard({ theme, onChooseTheme }: AppearanceCardProps) {
  return (
    <SettingsCard icon={Sun} title="Appearance" hint={platformTexts.appearanceHint}>
      <SettingRow title="Theme" hint="Switch between dark, light, or follow your OS preference.">
        <div className="seg" role="group" aria-label="Theme">
          {THEME_OPTIONS.map(({ id, label }) => {
            const Icon = THEME_ICON[id];
            return (
              <button key={id} type="button" aria-pressed={theme === id} onClick={() => onChooseTheme(id)}>
                <Icon size={14} aria-hidden="true" />
                {label}
              </button>
            );
          })}
        </div>
      </SettingRow>
    </SettingsCard>
  );
}
