// A card of the Settings page (icon, title, a hint at the right, then its rows) and the row
// all its settings share: what it is and why on the left, the control on the right.

import { useId, type ReactNode } from 'react';
import { motion } from 'motion/react';
import type { LucideIcon } from 'lucide-react';

import './SettingsCard.css';

const EASE_OUT_CUBIC = [0.215, 0.61, 0.355, 1] as const;

export interface SettingsCardProps {
  icon: LucideIcon;
  title: string;
  hint?: string;
  danger?: boolean;
  children: ReactNode;
}

export function SettingsCard({ icon: Icon, title, hint, danger = false, children }: SettingsCardProps) {
  const titleId = useId();
  return (
    <motion.section
      className={danger ? 'card settings-card settings-card--danger' : 'card settings-card'}
      aria-labelledby={titleId}
      initial={{ opacity: 0, y: 8 }}
      animate={{ opacity: 1, y: 0 }}
      transition={{ duration: 0.3, ease: EASE_OUT_CUBIC }}
    >
      <header className="settings-card__head">
        <span className="settings-card__icon" aria-hidden="true">
          <Icon size={16} />
        </span>
        <h2 id={titleId} className="settings-card__title">
          {title}
        </h2>
        {hint && <span className="settings-card__hint">{hint}</span>}
      </header>
      <div className="settings-card__body">{children}</div>
    </motion.section>
  );
}

export interface SettingRowProps {
  title: string;
  hint?: ReactNode;
  /** Puts the control under the text instead of beside it, for wide controls. */
  stacked?: boolean;
  children?: ReactNode;
}

export function SettingRow({ title, hint, stacked = false, children }: SettingRowProps) {
  return (
    <div className={stacked ? 'setting-row setting-row--stacked' : 'setting-row'}>
      <div className="setting-row__text">
        <h3 className="setting-row__title">{title}</h3>
        {hint != null && <p className="setting-row__hint">{hint}</p>}
      </div>
      {children != null && <div className="setting-row__control">{children}</div>}
    </div>
  );
}
