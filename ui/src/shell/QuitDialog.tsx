// Asks once before the program ends: quitting stops tracking and enforcement, where closing
// the window does not. Opened by Ctrl+Q and the sidebar's menu (both fire `quorvel:confirm-quit`).
// While a lock is in force the program does not end (the backend only hides the window), and
// the dialog says so in the lock's words.

import { useEffect, useId, useRef, useState } from 'react';
import { EyeOff, Lock, Power, X } from 'lucide-react';

import { listLocks, quitApp, type LockInForce } from '../api';
import { BusyButton } from '../components/BusyButton';
import { DialogLayer } from '../components/DialogLayer';
import { lockEndText } from '../lib/lockEndText';
import { useToasts } from '../stores/toasts';

// The backdrop and frame are the shared dialog's.
import '../components/Modal.css';
import './QuitDialog.css';

export const CONFIRM_QUIT_EVENT = 'quorvel:confirm-quit';

const EASE_OUT_CUBIC = [0.215, 0.61, 0.355, 1] as const;

/** The lock in force that ends last, as the backend picks it; none without one. */
export function lastLock(locks: readonly LockInForce[], nowMs: number): LockInForce | null {
  let last: LockInForce | null = null;
  for (const lock of locks) {
    if (lock.until_ms > nowMs && (last === null || lock.until_ms > last.until_ms)) last = lock;
  }
  return last;
}

/** The lock's words, the same the tray's notice uses. */
export function lockedQuitText(lock: LockInForce, nowMs: number = Date.now()): string {
  return `${lock.name} is locked until ${lockEndText(lock.until_ms, nowMs)}. Quorvel keeps running until then; quitting now only hides its window.`;
}

export function QuitDialog() {
  const titleId = useId();
  const textId = useId();
  const [open, setOpen] = useState(false);
  const [lock, setLock] = useState<LockInForce | null>(null);
  const [quitting, setQuitting] = useState(false);
  // Asked or shown already: a second Ctrl+Q changes nothing.
  const busy = useRef(false);

  useEffect(() => {
    let alive = true;
    const show = () => {
      if (busy.current) return;
      busy.current = true;
      // The words wait for the locks; whatever they say, the backend decides again on confirm.
      listLocks()
        .then(
          (locks) => lastLock(locks ?? [], Date.now()),
          (error: unknown) => {
            console.warn('[quit] locks read failed:', error);
            return null;
          },
        )
        .then((found) => {
          if (!alive) return;
          setLock(found);
          setOpen(true);
        });
    };
    window.addEventListener(CONFIRM_QUIT_EVENT, show);
    return () => {
      alive = false;
      window.removeEventListener(CONFIRM_QUIT_EVENT, show);
    };
  }, []);

  useEffect(() => {
    if (!open) busy.current = false;
  }, [open]);

  // Once asked, the program is on its way out (or its window is): nothing closes the dialog under it.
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
    // Still here: a lock kept the program running (its window is hidden now), or it did not
    // end (or runs without a desktop shell).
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
        <div className={`modal__icon quit-dialog__icon${lock ? ' quit-dialog__icon--locked' : ''}`} aria-hidden="true">
          {lock ? <Lock size={18} /> : <Power size={18} />}
        </div>
        <div className="modal__heading">
          <h2 id={titleId} className="modal-title modal__title">
            {lock ? 'Quorvel is locked' : 'Quit Quorvel?'}
          </h2>
        </div>
        <button type="button" className="icon-btn focus-ring" aria-label="Close" disabled={quitting} onClick={close}>
          <X size={16} aria-hidden="true" />
        </button>
      </div>
      <div className="modal-body">
        {lock ? (
          <p id={textId} className="quit-dialog__text">
            {lockedQuitText(lock)}
          </p>
        ) : (
          <>
            <p id={textId} className="quit-dialog__text">
              Screen time stops being tracked, and limits, schedules and blocks are not enforced until Quorvel starts
              again, at your next log-in or when you open it.
            </p>
            <p className="quit-dialog__text quit-dialog__hint">
              Closing the window instead keeps all of it running in the background.
            </p>
          </>
        )}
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
            {lock ? 'Cancel' : 'Keep running'}
          </button>
          <BusyButton
            className={`btn modal__btn ${lock ? 'btn-primary' : 'modal__danger'}`}
            busy={quitting}
            icon={lock ? EyeOff : Power}
            iconSize={13}
            busyLabel={lock ? 'Hiding…' : 'Quitting…'}
            data-testid="quit-confirm"
            onClick={() => void confirm()}
          >
            {lock ? 'Hide Quorvel' : 'Quit Quorvel'}
          </BusyButton>
        </div>
      </div>
    </DialogLayer>
  );
}
