// Creating or editing a focus profile. It checks the fields and hands the values to the
// editor, which stores them and closes it; on a failed save it stays open as it was.

import { useState } from 'react';
import { Clock, Coffee, Timer, type LucideIcon } from 'lucide-react';

import { apiErrorToMessage, type App, type FocusProfile } from '../../api';
import { trackPrograms, TrackProgramError } from '../../components/programChoices';
import { toast } from '../../stores/toasts';
import { EditorFrame, Field, NameField, useCheckedSave, useEditorForm } from './EditorFrame';
import { FocusBlockPickers } from './FocusBlockPickers';
import {
  DESCRIPTION_MAX,
  LOCK_NEEDS_END,
  LOCK_WORDS,
  profileHasNoEnd,
  PROFILE_MODES,
  profileFormFrom,
  profileValues,
  validateProfile,
  withMode,
  type ProfileForm,
  type ProfileValues,
} from './rows';

import './EditorDialog.css';

export interface FocusProfileDialogProps {
  open: boolean;
  /** null: a new profile. */
  profile: FocusProfile | null;
  onClose: () => void;
  /** Stores the values; it reports its own outcome and never rejects. */
  onSubmit: (values: ProfileValues) => Promise<void>;
}

type NumberField = 'duration' | 'breakMinutes' | 'cycles';

const NUMBER_FIELDS: readonly {
  field: NumberField;
  label: string;
  unit: string;
  min: number;
  max: number;
  icon: LucideIcon;
}[] = [
  { field: 'duration', label: 'Focus', unit: 'min', min: 5, max: 240, icon: Clock },
  { field: 'breakMinutes', label: 'Break', unit: 'min', min: 0, max: 60, icon: Coffee },
  { field: 'cycles', label: 'Cycles', unit: '0 = single', min: 0, max: 12, icon: Timer },
];

export function FocusProfileDialog({ open, profile, onClose, onSubmit }: FocusProfileDialogProps) {
  const { ids, form, setForm, set } = useEditorForm<ProfileForm>(() => profileFormFrom(profile));
  const [trackedHere, setTrackedHere] = useState<readonly App[]>([]);
  const fixed = form.mode !== 'custom';

  const noEnd = profileHasNoEnd(form);

  // Picked programs that are not tracked yet become tracked apps first, for their ids.
  // Each one added moves to the ids at once, so a retry after a failure adds none twice.
  const save = async () => {
    let added: number[];
    try {
      added = await trackPrograms(form.newPrograms, (program, app) => {
        if (app) setTrackedHere((list) => [...list, app]);
        setForm((f) => ({
          ...f,
          appIds: app ? [...f.appIds, app.id] : f.appIds,
          newPrograms: f.newPrograms.filter((p) => p.key !== program.key),
        }));
      });
    } catch (error) {
      if (!(error instanceof TrackProgramError)) throw error;
      toast.error(error.message, apiErrorToMessage(error.reason));
      return;
    }
    await onSubmit(profileValues({ ...form, newPrograms: [] }, added));
  };

  const { busy, submit } = useCheckedSave(() => validateProfile(form), save);

  return (
    <EditorFrame
      open={open}
      onClose={onClose}
      width={520}
      testid="focus-profile-dialog"
      icon={Timer}
      title={profile ? 'Edit profile' : 'New focus profile'}
      saveLabel={profile ? 'Save changes' : 'Create profile'}
      busy={busy}
      submit={submit}
    >
      <NameField
        id={`${ids}-name`}
        placeholder="Deep work, Writing, Study…"
        value={form.name}
        onChange={(name) => set('name', name)}
      />

      <Field id={`${ids}-description`} label="Description (optional)">
        <textarea
          id={`${ids}-description`}
          className="input-base editor-dialog__textarea"
          rows={2}
          maxLength={DESCRIPTION_MAX}
          placeholder="What this profile is for…"
          value={form.description}
          onChange={(e) => set('description', e.target.value)}
        />
      </Field>

      <div className="editor-dialog__field">
        <span className="modal-label" id={`${ids}-mode`}>
          Mode
        </span>
        <div className="editor-dialog__modes" role="radiogroup" aria-labelledby={`${ids}-mode`}>
          {PROFILE_MODES.map((m) => (
            <label key={m.id} className={`choice editor-dialog__mode${form.mode === m.id ? ' on' : ''}`}>
              <input
                type="radio"
                name={`${ids}-mode`}
                className="sr-only"
                value={m.id}
                checked={form.mode === m.id}
                onChange={() => setForm((f) => withMode(f, m.id))}
              />
              <span className="editor-dialog__mode-label">{m.label}</span>
            </label>
          ))}
        </div>
      </div>

      <div className="editor-dialog__numbers">
        {NUMBER_FIELDS.map(({ field, label, unit, min, max, icon }) => (
          <Field key={field} id={`${ids}-${field}`} label={label} icon={icon} unit={unit}>
            <input
              id={`${ids}-${field}`}
              className="input-base nums-tabular"
              type="number"
              min={min}
              max={max}
              step={1}
              disabled={fixed}
              value={form[field]}
              onChange={(e) => set(field, e.target.value)}
            />
          </Field>
        ))}
      </div>

      <label className="editor-dialog__check">
        <input
          type="checkbox"
          className="checkbox-base"
          checked={form.applyBlocks}
          onChange={(e) => set('applyBlocks', e.target.checked)}
        />
        Apply saved block lists at launch
      </label>
      {form.applyBlocks && (
        <FocusBlockPickers
          form={form}
          trackedHere={trackedHere}
          onChange={(update) => setForm((f) => ({ ...f, ...update(f) }))}
        />
      )}

      <div className="editor-dialog__field">
        <label className="editor-dialog__check">
          <input
            type="checkbox"
            className="checkbox-base"
            checked={form.locked && !noEnd}
            disabled={noEnd}
            aria-describedby={`${ids}-lock-words`}
            onChange={(e) => set('locked', e.target.checked)}
          />
          Locked until the end
        </label>
        {noEnd && <p className="focus-blocks__lock-reason">{LOCK_NEEDS_END}</p>}
        <p id={`${ids}-lock-words`} className="focus-blocks__lock-words">
          {LOCK_WORDS}
        </p>
      </div>
    </EditorFrame>
  );
}
