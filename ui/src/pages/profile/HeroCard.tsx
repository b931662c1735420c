// Who the user is to the program: the avatar letter and the editable display name.

import { useId, useRef, useState, type KeyboardEvent } from 'react';
import { Save, Undo2 } from 'lucide-react';

import { apiErrorToMessage } from '../../api';
import { useOnboarding } from '../../stores/onboarding';
import { toast } from '../../stores/toasts';
import { riseStyle } from './rise';
import { avatarLetter, isNameChanged, NAME_MAX_LENGTH } from './rows';

import './HeroCard.css';

const SAVED_TOAST_MS = 2400;
const NAME_HINT =
  'Shown on your profile card and as the first letter of your avatar. Leave empty to fall back to "Quorvel user".';

export function HeroCard({ index }: { index: number }) {
  const storedName = useOnboarding((s) => s.name);
  const setName = useOnboarding((s) => s.setName);
  // Taken once: a name changed elsewhere later shows as a difference to save or cancel.
  const [nameInput, setNameInput] = useState(() => useOnboarding.getState().name.trim());
  const [saving, setSaving] = useState(false);
  const savingRef = useRef(false);
  const inputId = useId();
  const hintId = useId();

  const changed = isNameChanged(nameInput, storedName);
  // The store takes the new name before writing it, so the field matches it at once;
  // the buttons stay open while the write runs so that "Saving…" can be seen.
  const actionsOpen = changed || saving;

  const save = async () => {
    if (!changed || savingRef.current) return;
    const typed = nameInput;
    const trimmed = typed.trim();
    savingRef.current = true;
    setSaving(true);
    try {
      await setName(trimmed);
      // Tidy the field, unless the user typed on meanwhile.
      setNameInput((current) => (current === typed ? trimmed : current));
      toast.success('Name updated', undefined, SAVED_TOAST_MS);
    } catch (error) {
      toast.error('Could not save your name', apiErrorToMessage(error));
    } finally {
      savingRef.current = false;
      setSaving(false);
    }
  };

  const cancel = () => setNameInput(useOnboarding.getState().name.trim());

  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === 'Enter') {
      // Enter never submits on its own: an unchanged name or a running save ignores it.
      event.preventDefault();
      void save();
    } else if (event.key === 'Escape') {
      event.preventDefault();
      cancel();
    }
  };

  return (
    <section className="card profile-rise profile-hero" style={riseStyle(index)} aria-label="Your profile">
      <div className="profile-hero__who">
        <div className="profile-hero__avatar" aria-hidden="true" data-testid="profile-avatar">
          {avatarLetter(storedName)}
        </div>
        <div>
          <p className="profile-caps">On this device</p>
          <p className="profile-hero__local">One local file. No account, no cloud, no telemetry.</p>
        </div>
      </div>

      <form
        className="profile-name"
        aria-label="Your name"
        onSubmit={(event) => {
          event.preventDefault();
          void save();
        }}
      >
        <label className="profile-name__label" htmlFor={inputId}>
          Your name
        </label>
        <input
          id={inputId}
          className={changed ? 'input-base profile-name__input profile-name__input--changed' : 'input-base profile-name__input'}
          type="text"
          value={nameInput}
          maxLength={NAME_MAX_LENGTH}
          placeholder="What should we call you?"
          autoComplete="off"
          spellCheck={false}
          aria-describedby={hintId}
          onChange={(event) => setNameInput(event.target.value)}
          onKeyDown={onKeyDown}
        />
        <p id={hintId} className="profile-name__hint">
          {NAME_HINT}
        </p>
        <div
          className={actionsOpen ? 'profile-name__actions profile-name__actions--open' : 'profile-name__actions'}
          aria-hidden={!actionsOpen}
          inert={!actionsOpen}
          data-testid="profile-name-actions"
        >
          <div className="profile-name__actions-inner">
            <button type="submit" className="btn btn-primary" disabled={saving}>
              <Save size={15} aria-hidden="true" />
              {saving ? 'Saving…' : 'Save'}
            </button>
            <button type="button" className="btn btn-ghost" disabled={saving} onClick={cancel}>
              <Undo2 size={15} aria-hidden="true" />
              Cancel
            </button>
            <span className="profile-name__note">
              {saving ? 'Saving your name…' : 'Press Enter to save · Escape to cancel'}
            </span>
          </div>
        </div>
      </form>
    </section>
  );
}
