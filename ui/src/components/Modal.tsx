// The generic dialog: head with icon and title, the caller's body, and a foot with
// cancel and primary buttons.

import { useEffect, useId, useRef, type ComponentType, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import { AnimatePresence, motion } from 'motion/react';
import { X } from 'lucide-react';

import { useFocusTrap } from '../hooks/useFocusTrap';

import './Modal.css';

const EASE_OUT_CUBIC = [0.215, 0.61, 0.355, 1] as const;

// Open dialogs, oldest first: Escape belongs to the newest.
const openModals: object[] = [];

type IconComponent = ComponentType<{ size?: number | string; className?: string; 'aria-hidden'?: boolean | 'true' }>;

/** An icon component (a lucide icon, say) or a ready element. */
export type ModalIcon = IconComponent | ReactNode;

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

function isComponent(icon: ModalIcon): icon is IconComponent {
  if (typeof icon === 'function') return true;
  // memo and forwardRef components (lucide's icons among them) are objects.
  return typeof icon === 'object' && icon !== null && '$$typeof' in icon && !('props' in icon);
}

function renderIcon(icon: ModalIcon | undefined, size: number, className?: string): ReactNode {
  if (icon === undefined || icon === null || icon === false) return null;
  if (isComponent(icon)) {
    const Icon = icon;
    return <Icon size={size} className={className} aria-hidden="true" />;
  }
  return className ? <span className={className}>{icon}</span> : icon;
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
  const trapRef = useFocusTrap<HTMLDivElement>(open);
  const onCloseRef = useRef(onClose);
  useEffect(() => {
    onCloseRef.current = onClose;
  });

  useEffect(() => {
    if (!open) return;
    const token = {};
    openModals.push(token);
    // Captured at the window and marked handled, so that Escape closes only this dialog
    // and not the focus session or page below it.
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Escape' || e.defaultPrevented) return;
      // A dialog opened from this one gets the key first.
      if (openModals[openModals.length - 1] !== token) return;
      e.preventDefault();
      e.stopPropagation();
      onCloseRef.current();
    };
    window.addEventListener('keydown', onKey, true);
    return () => {
      window.removeEventListener('keydown', onKey, true);
      openModals.splice(openModals.indexOf(token), 1);
    };
  }, [open]);

  const busy = primary?.busy ?? false;
  const hasFoot = footerLeft != null || cancelLabel !== null || primary !== undefined;

  const dialog = (
    <AnimatePresence>
      {open && (
        <motion.div
          key="modal-backdrop"
          className="modal-backdrop"
          initial={{ opacity: 0 }}
          animate={{ opacity: 1 }}
          exit={{ opacity: 0 }}
          transition={{ duration: 0.12 }}
          onMouseDown={(e) => {
            // Only a press that starts on the backdrop itself: a drag out of a field must not close.
            if (e.target === e.currentTarget) onClose();
          }}
        >
          <motion.div
            ref={trapRef}
            className="modal"
            role="dialog"
            aria-modal="true"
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
                    <button
                      type={primaryTypeSubmit ? 'submit' : 'button'}
                      className={`btn modal__btn ${primary.danger ? 'modal__danger' : 'btn-primary'}`}
                      disabled={primary.disabled || busy}
                      aria-busy={busy || undefined}
                      data-testid={primary.testid}
                      onClick={primary.onClick}
                    >
                      {renderIcon(primary.icon, 13, busy ? 'modal__spin' : undefined)}
                      {busy && primary.busyLabel != null ? primary.busyLabel : primary.label}
                    </button>
                  )}
                </div>
              </div>
            )}
          </motion.div>
        </motion.div>
      )}
    </AnimatePresence>
  );

  // Above the pages wherever it is used: a transformed page layer would otherwise
  // become the fixed backdrop's frame.
  return typeof document === 'undefined' ? dialog : createPortal(dialog, document.body);
}
