// The frame both editors' dialogs share: the dialog with its save button, a form
// that Enter submits, the required name field, and a save that checks first.

import { useState, type ReactNode } from 'react';
import { LoaderCircle } from 'lucide-react';

import { Modal, type ModalIcon } from '../../components/Modal';
import { toast } from '../../stores/toasts';
import { submitOnEnter } from './dialogForm';
import { NAME_MAX } from './rows';

/** Saves unless `check` names a problem (shown as an error toast); ignored while a save runs. */
export function useCheckedSave(check: () => string | null, save: () => Promise<void>) {
  const [busy, setBusy] = useState(false);
  const submit = async () => {
    if (busy) return;
    const problem = check();
    if (problem !== null) {
      toast.error(problem);
      return;
    }
    setBusy(true);
    try {
      await save();
    } finally {
      setBusy(false);
    }
  };
  return { busy, submit: () => void submit() };
}

interface EditorFrameProps {
  open: boolean;
  onClose: () => void;
  width: number;
  testid: string;
  icon: ModalIcon;
  title: string;
  saveLabel: string;
  busy: boolean;
  submit: () => void;
  children: ReactNode;
}

export function EditorFrame(props: EditorFrameProps) {
  const { open, onClose, width, testid, icon, title, saveLabel, busy, submit, children } = props;
  return (
    <Modal
      open={open}
      onClose={onClose}
      width={width}
      testid={testid}
      icon={icon}
      title={title}
      primary={{ label: saveLabel, busy, icon: busy ? LoaderCircle : undefined, onClick: submit }}
    >
      <form
        className="editor-dialog__form"
        noValidate
        onSubmit={(e) => {
          e.preventDefault();
          submit();
        }}
        onKeyDown={submitOnEnter(submit)}
      >
        {children}
      </form>
    </Modal>
  );
}

interface NameFieldProps {
  id: string;
  placeholder: string;
  value: string;
  onChange: (name: string) => void;
}

export function NameField({ id, placeholder, value, onChange }: NameFieldProps) {
  return (
    <div className="editor-dialog__field">
      <div className="editor-dialog__label-line">
        <label className="modal-label" htmlFor={id}>
          Name
        </label>
        <span className="editor-dialog__required" aria-hidden="true">
          *
        </span>
      </div>
      <input
        id={id}
        className="input-base"
        type="text"
        data-autofocus
        aria-required="true"
        maxLength={NAME_MAX}
        autoComplete="off"
        placeholder={placeholder}
        value={value}
        onChange={(e) => onChange(e.target.value)}
      />
    </div>
  );
}
