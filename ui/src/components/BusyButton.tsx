// A button whose action takes a while: disabled and marked busy meanwhile, with a spinner in
// place of its icon.

import type { ButtonHTMLAttributes, ReactNode } from 'react';
import { LoaderCircle } from 'lucide-react';

import { renderIcon, type IconLike } from './icon';

import './BusyButton.css';

export interface BusyButtonProps extends Omit<ButtonHTMLAttributes<HTMLButtonElement>, 'aria-busy'> {
  busy: boolean;
  /** Before the label while idle. */
  icon?: IconLike;
  /** What turns while busy: a loader unless given; null for nothing, the label saying it instead. */
  spinner?: IconLike;
  /** Pixels. */
  iconSize?: number;
  /** Shown instead of the children while busy. */
  busyLabel?: ReactNode;
}

export function BusyButton({
  busy,
  icon,
  spinner = LoaderCircle,
  iconSize = 14,
  busyLabel,
  disabled,
  type = 'button',
  children,
  ...buttonProps
}: BusyButtonProps) {
  return (
    <button {...buttonProps} type={type} disabled={disabled || busy} aria-busy={busy || undefined}>
      {busy ? renderIcon(spinner, iconSize, 'busy-button__spin') : renderIcon(icon, iconSize)}
      {busy && busyLabel != null ? busyLabel : children}
    </button>
  );
}
