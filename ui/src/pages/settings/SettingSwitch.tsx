// An on/off switch: a button with the switch role, whose knob springs across.

import { motion } from 'motion/react';

import './SettingSwitch.css';

export interface SettingSwitchProps {
  checked: boolean;
  /** The accessible name: the setting the switch turns on and off. */
  label: string;
  onChange: (next: boolean) => void;
}

export function SettingSwitch({ checked, label, onChange }: SettingSwitchProps) {
  return (
    <button
      type="button"
      role="switch"
      aria-checked={checked}
      aria-label={label}
      className="toggle setting-switch"
      onClick={() => onChange(!checked)}
    >
      <motion.span
        className="setting-switch__knob"
        aria-hidden="true"
        initial={false}
        animate={{ x: checked ? 16 : 0 }}
        transition={{ type: 'spring', stiffness: 520, damping: 32 }}
      />
    </button>
  );
}
