// The generic dialog: head with icon and title, the caller's body, and a foot with
// cancel and primary buttons.

import { useId, type ReactNode } from 'react';
import { X } from 'lucide-react';

import { BusyButton } from './BusyButton';
import { DialogLayer } from './DialogLayer';
import { renderIcon, type IconLike } from './icon';

import './Modal.css';

const EASE_OUT_CUBIC = [0.215, 0.61, 0.355, 1] as const;

/** An icon component (a lucide icon, say) or a ready element. */
export type ModalIcon = IconLike;

export interface ModalPrimary {
  label: ReactNode;
  onClick?: () => void;
  disabled?: boolean;
  busy?: boolean;
  /** Shown instead of `label` while busy. */
  busyLabel?: ReactNode;
  icon?: ModalIcon;
  danger?: boolean;
  testid?: string;
}

export interface ModalProps {
  open: boolean;
  onClose: () => void;
  /** Pixels. */
  width?: number;
  testid?: string;
  title: ReactNode;
  subtitle?: ReactNode;
  icon?: ModalIcon;
  children?: ReactNode;
  footerLeft?: ReactNode;
  primary?: ModalPrimary;
  /** null hides the cancel button. */
  cancelLabel?: string | null;
  primaryTypeSubmit?: boolean;
}

export function Modal({
  open,
  onClose,
  width = 440,
  testid,
  title,
  subtitle,
  icon,
  children,
  footerLeft,
  primary,
  cancelLabel = 'Cancel',
  primaryTypeSubmit = false,
}: ModalProps) {
  const titleId = useId();
  const busy = primary?.busy ?? false;
  const hasFoot = footerLeft != null || cancelLabel !== null || primary !== undefined;

  return (
    <DialogLayer
      open={open}
      onClose={onClose}
      backdrop={{
        press: 'close',
        className: 'modal-backdrop',
        initial: { opacity: 0 },
        animate: { opacity: 1 },
        exit: { opacity: 0 },
        transition: { duration: 0.12 },
      }}
      className="modal"
      aria-labelledby={titleId}
      data-testid={testid}
      style={{ width }}
      initial={{ opacity: 0, y: 6, scale: 0.98 }}
      animate={{ opacity: 1, y: 0, scale: 1 }}
      exit={{ opacity: 0, y: 6, scale: 0.98 }}
      transition={{ duration: 0.15, ease: EASE_OUT_CUBIC }}
    >
      <div className="modal-head">
        {icon != null && icon !== false && <div className="modal__icon">{renderIcon(icon, 18)}</div>}
        <div className="modal__heading">
          <h2 id={titleId} className="modal-title modal__title">
            {title}
          </h2>
          {subtitle != null && subtitle !== false && <div className="modal-hint">{subtitle}</div>}
        </div>
        <button type="button" className="icon-btn focus-ring" aria-label="Close" onClick={onClose}>
          <X size={16} aria-hidden="true" />
        </button>
      </div>
      <div className="modal-body">{children}</div>
      {hasFoot && (
        <div className="modal-foot">
          <div className="modal__foot-left">{footerLeft}</div>
          <div className="modal__foot-right">
            {cancelLabel !== null && (
              <button type="button" className="btn btn-ghost modal__btn modal__cancel" onClick={onClose}>
                {cancelLabel}
              </button>
            )}
            {primary && (
              <BusyButton
                type={primaryTypeSubmit ? 'submit' : 'button'}
                className={`btn modal__btn ${primary.danger ? 'modal__danger' : 'btn-primary'}`}
                busy={busy}
                disabled={primary.disabled}
                // The caller's icon is what turns: most hand in a loader while busy.
                icon={primary.icon}
                spinner={primary.icon ?? null}
                iconSize={13}
                busyLabel={primary.busyLabel}
                data-testid={primary.testid}
                onClick={primary.onClick}
              >
                {primary.label}
              </BusyButton>
            )}
          </div>
        </div>
      )}
    </DialogLayer>
  );
}
