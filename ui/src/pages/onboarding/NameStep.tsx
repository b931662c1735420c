// Asks for the name the app greets the user with; every keystroke is stored.

import { useState, type KeyboardEvent } from 'react';
import { ArrowRight } from 'lucide-react';

import { apiErrorToMessage } from '../../api';
import { useOnboarding } from '../../stores/onboarding';
import { toast } from '../../stores/toasts';

import './steps.css';
import './NameStep.css';

const MAX_NAME_LENGTH = 40;

export interface NameStepProps {
  onNext: () => void;
  onBack: () => void;
}

export function NameStep({ onNext, onBack }: NameStepProps) {
  // The field keeps what was typed even when the store puts back a name it could not save,
  // so a failing backend does not eat the user's keystrokes.
  const [name, setName] = useState(() => useOnboarding.getState().name);
  const ready = name.trim() !== '';

  const change = (text: string) => {
    setName(text);
    useOnboarding
      .getState()
      .setName(text)
      .catch((error: unknown) => toast.error('Could not save your name', apiErrorToMessage(error)));
  };

  const proceed = () => {
    if (ready) onNext();
  };

  const onKeyDown = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key !== 'Enter') return;
    e.preventDefault();
    proceed();
  };

  return (
    <div className="onboarding-step name-step">
      <h2 className="onboarding-step__title">What's your name?</h2>
      <input
        className="name-step__field"
        type="text"
        value={name}
        placeholder="Your name"
        aria-label="Your name"
        maxLength={MAX_NAME_LENGTH}
        autoComplete="off"
        spellCheck={false}
        autoFocus
        onChange={(e) => change(e.target.value)}
        onKeyDown={onKeyDown}
      />
      <div className="onboarding-step__actions">
        <button type="button" className="btn btn-primary onboarding-step__cta" disabled={!ready} onClick={proceed}>
          Continue
          <ArrowRight size={16} aria-hidden="true" />
        </button>
        <button type="button" className="btn-ghost onboarding-step__small" onClick={onBack}>
          Back
        </button>
      </div>
    </div>
  );
}
