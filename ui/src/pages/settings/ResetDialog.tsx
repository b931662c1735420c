// The factory reset's confirmation: the user types RESET, and the dialog then shows the reset
// running and done. Not the generic dialog, as nothing about it is a usual dialog's foot.

import { useId } from 'react';
import { Check, TriangleAlert } from 'lucide-react';

import { BusyButton } from '../../components/BusyButton';
import { DialogLayer } from '../../components/DialogLayer';
import type { FactoryReset } from './useFactoryReset';
import { RESET_WORD } from './values';

// The backdrop and frame are the shared dialog's.
import '../../components/Modal.css';
import './ResetDialog.css';

const EASE_OUT_CUBIC = [0.215, 0.61, 0.355, 1] as const;

export function ResetDialog({ open, resetting, done, confirmText, setConfirmText, closeDialog, confirm }: FactoryReset) {
  const titleId = useId();
  const textId = useId();
  const fieldId = useId();
  // Once the reset runs there is no way back: neither Escape nor the backdrop closes it.
  const locked = resetting || done;
  const confirmed = confirmText === RESET_WORD;

  return (
    <DialogLayer
      open={open}
      onClose={closeDialog}
      escape={locked ? 'nothing' : 'close'}
      backdrop={{
        press: locked ? 'nothing' : 'close',
        className: 'modal-backdrop',
        initial: { opacity: 0 },
        animate: { opacity: 1 },
        exit: { opacity: 0 },
        transition: { duration: 0.15 },
      }}
      className="modal reset-dialog"
      aria-labelledby={titleId}
      aria-describedby={textId}
      data-testid="reset-dialog"
      initial={{ opacity: 0, y: 8, scale: 0.98 }}
      animate={{ opacity: 1, y: 0, scale: 1 }}
      exit={{ opacity: 0, y: 8, scale: 0.98 }}
      transition={{ duration: 0.18, ease: EASE_OUT_CUBIC }}
    >
      <div className={done ? 'reset-dialog__icon reset-dialog__icon--done' : 'reset-dialog__icon'} aria-hidden="true">
        {done ? <Check size={20} /> : <TriangleAlert size={20} />}
      </div>
      <h2 id={titleId} className="modal-title reset-dialog__title">
        {done ? 'All data wiped' : 'Reset all data?'}
      </h2>
      <p id={textId} className="reset-dialog__text">
        {done
          ? 'Quorvel is back to a clean slate. Reloading the app…'
          : 'This permanently deletes everything on this device. There’s no undo.'}
      </p>
      {!done && (
        <div className="reset-dialog__confirm">
          <label htmlFor={fieldId} className="modal-label">
            Type RESET to confirm
          </label>
          <input
            id={fieldId}
            data-autofocus
            className={confirmed ? 'input-base reset-dialog__field reset-dialog__field--ok' : 'input-base reset-dialog__field'}
            value={confirmText}
            placeholder={RESET_WORD}
            autoComplete="off"
            autoCorrect="off"
            autoCapitalize="off"
            spellCheck={false}
            onChange={(e) => setConfirmText(e.target.value)}
            onKeyDown={(e) => {
              if (e.key !== 'Enter') return;
              e.preventDefault();
              void confirm();
            }}
          />
        </div>
      )}
      <div className="reset-dialog__buttons">
        <button type="button" className="btn btn-ghost" disabled={locked} onClick={closeDialog}>
          Cancel
        </button>
        <BusyButton
          className="btn reset-dialog__go"
          busy={resetting && !done}
          icon={done ? Check : undefined}
          busyLabel="Resetting…"
          disabled={!confirmed || locked}
          onClick={() => void confirm()}
        >
          {done ? 'Done' : 'Reset everything'}
        </BusyButton>
      </div>
    </DialogLayer>
  );
}
