// The frame both editors' dialogs share: the dialog with its save button, a form
// that Enter submits, its values, the labelled fields and selects, the lists the
// pickers offer, and a save that checks first.

import { useEffect, useId, useState, type ReactNode } from 'react';
import { LoaderCircle, type LucideIcon } from 'lucide-react';

import { Modal, type ModalIcon } from '../../components/Modal';
import { listOr } from '../../lib/lists';
import { toast } from '../../stores/toasts';
import { submitOnEnter } from './dialogForm';
import { NAME_MAX } from './rows';

/** A dialog's values, the id its fields' ids start with, and a setter of one value. */
export function useEditorForm<F>(initial: () => F) {
  const ids = useId();
  const [form, setForm] = useState<F>(initial);
  const set = <K extends keyof F>(key: K, value: F[K]) => setForm((f) => ({ ...f, [key]: value }));
  return { ids, form, setForm, set };
}

/**
 * A list a picker offers, read while `shown`: null until it answers, then its records. The
 * list is a help, not a must: a failed read is logged under `tag` and leaves it empty.
 */
export function useShownList<T>(read: () => Promise<T[] | null>, tag: string, shown = true): T[] | null {
  const [list, setList] = useState<T[] | null>(null);
  useEffect(() => {
    if (!shown) return;
    let live = true;
    read().then(
      (records) => {
        if (live) setList(listOr(records));
      },
      (error: unknown) => {
        console.error(`${tag}:`, error);
        if (live) setList([]);
      },
    );
    return () => {
      live = false;
    };
  }, [shown, read, tag]);
  return list;
}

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

interface FieldProps {
  /** The id of the control in `children` the label names. */
  id: string;
  label: ReactNode;
  /** Drawn before the label. */
  icon?: LucideIcon;
  /** At the end of the label's line: a unit, a count. */
  unit?: ReactNode;
  required?: boolean;
  children: ReactNode;
}

/** A control with its label above it. */
export function Field({ id, label, icon: Icon, unit, required = false, children }: FieldProps) {
  const name = (
    <label className="modal-label" htmlFor={id}>
      {label}
    </label>
  );
  return (
    <div className="editor-dialog__field">
      {Icon !== undefined || unit !== undefined || required ? (
        <div className="editor-dialog__label-line">
          {Icon !== undefined && <Icon size={13} aria-hidden="true" className="editor-dialog__label-icon" />}
          {name}
          {required && (
            <span className="editor-dialog__required" aria-hidden="true">
              *
            </span>
          )}
          {unit !== undefined && <span className="editor-dialog__unit">{unit}</span>}
        </div>
      ) : (
        name
      )}
      {children}
    </div>
  );
}

interface ChoiceSelectProps {
  id: string;
  value: string | number;
  choices: readonly { id: string | number; label: string }[];
  /** A first entry for "nothing picked yet", whose value is 0 ("— Pick an app —"). */
  unpicked?: string;
  onChange: (value: string) => void;
}

export function ChoiceSelect({ id, value, choices, unpicked, onChange }: ChoiceSelectProps) {
  return (
    <select
      id={id}
      className="input-base editor-dialog__select"
      value={String(value)}
      onChange={(e) => onChange(e.target.value)}
    >
      {unpicked !== undefined && <option value="0">{unpicked}</option>}
      {choices.map((c) => (
        <option key={c.id} value={String(c.id)}>
          {c.label}
        </option>
      ))}
    </select>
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
    <Field id={id} label="Name" required>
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
    </Field>
  );
}
