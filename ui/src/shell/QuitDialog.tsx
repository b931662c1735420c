// Asks once before the program ends: quitting stops tracking and enforcement, where closing
// the window does not. Opened by Ctrl+Q and the sidebar's menu (both fire `quorvel:confirm-quit`).

import { useEffect, useId, useState } from 'react';
import { Power, X } from 'lucide-react';

import { quitApp } from '../api';
import { BusyButton } from '../components/BusyButton';
import { DialogLayer } from '../components/DialogLayer';
import { useToasts } from '../stores/toasts';

// The backdrop and frame are the shared dialog's.
import '../components/Modal.css';
import './QuitDialog.css';

export const CONFIRM_QUIT_EVENT = 'quorvel:confirm-quit';

const EASE_OUT_CUBIC = [0.215, 0.61, 0.355, 1] as const;

export function QuitDialog() {
  const titleId = useId();
  const textId = useId();
  const [open, setOpen] = useState(false);
  const [quitting, setQuitting] = useState(false);

  useEffect(() => {
    const show = () => setOpen(true);
    window.addEventListener(CONFIRM_QUIT_EVENT, show);
    return () => window.removeEventListener(CONFIRM_QUIT_EVENT, show);
  }, []);

  // Once asked, the program is on its way out: nothing closes the dialog under it.
  const close = () => {
    if (!quitting) setOpen(false);
  };

  const confirm = async () => {
    if (quitting) return;
    setQuitting(true);
    try {
      await quitApp();
    } catch (error: unknown) {
      useToasts.getState().push({ kind: 'error', title: 'Could not quit Quorvel', body: String(error) });
    }
    // Still here: the program did not end (or runs without a desktop shell).
    setQuitting(false);
    setOpen(false);
  };

  return (
    <DialogLayer
      open={open}
      onClose={close}
      backdrop={{
        press: 'close',
        className: 'modal-backdrop quit-dialog',
        'data-testid': 'quit-dialog',
        initial: { opacity: 0 },
        animate: { opacity: 1 },
        exit: { opacity: 0 },
        transition: { duration: 0.12 },
      }}
      className="modal quit-dialog__card"
      aria-labelledby={titleId}
      aria-describedby={textId}
      initial={{ opacity: 0, y: 6, scale: 0.98 }}
      animate={{ opacity: 1, y: 0, scale: 1 }}
      exit={{ opacity: 0, y: 6, scale: 0.98 }}
      transition={{ duration: 0.15, ease: EASE_OUT_CUBIC }}
    >
      <div className="modal-head">
        <div className="modal__icon quit-dialog__icon" aria-hidden="true">
          <Power size={18} />
        </div>
        <div className="modal__heading">
          <h2 id={titleId} className="modal-title modal__title">
            Quit Quorvel?
          </h2>
        </div>
        <button type="button" className="icon-btn focus-ring" aria-label="Close" disabled={quitting} onClick={close}>
          <X size={16} aria-hidden="true" />
        </button>
      </div>
      <div className="modal-body">
        <p id={textId} className="quit-dialog__text">
          Screen time stops being tracked, and limits, schedules and blocks are not enforced until Quorvel starts
          again, at your next log-in or when you open it.
        </p>
        <p className="quit-dialog__text quit-dialog__hint">
          Closing the window instead keeps all of it running in the background.
        </p>
      </div>
      <div className="modal-foot">
        <div className="modal__foot-right">
          <button
            type="button"
            className="btn btn-ghost modal__btn modal__cancel"
            data-autofocus
            disabled={quitting}
            onClick={close}
          >
            Keep running
          </button>
          <BusyButton
            className="btn modal__btn modal__danger"
            busy={quitting}
            icon={Power}
            iconSize={13}
            busyLabel="Quitting…"
            data-testid="quit-confirm"
            onClick={() => void confirm()}
          >
            Quit Quorvel
          </BusyButton>
        </div>
      </div>
    </DialogLayer>
  );
}
