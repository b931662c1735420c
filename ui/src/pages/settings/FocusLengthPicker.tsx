// The default focus length: four chips and "Custom", which opens a number field for any
// whole number of minutes from 5 to 90.

import { useRef, useState, type KeyboardEvent } from 'react';
import { Pencil } from 'lucide-react';

import { MAX_FOCUS_MINUTES, MIN_FOCUS_MINUTES } from '../../stores/focusPresets';
import { chosenFocusChip, customFocusMinutes, FOCUS_LENGTH_CHIPS } from './values';

import './FocusLengthPicker.css';

export interface FocusLengthPickerProps {
  minutes: number;
  onChoose: (minutes: number) => void;
  /** The accessible name of the chips' group. */
  label: string;
}

export function FocusLengthPicker({ minutes, onChoose, label }: FocusLengthPickerProps) {
  const [customOpen, setCustomOpen] = useState(false);
  const [text, setText] = useState('');
  // Set before the field closes, so the blur its removal may fire does not take the text again.
  const openRef = useRef(false);
  const chosen = chosenFocusChip(minutes);

  const openCustom = (open: boolean) => {
    openRef.current = open;
    setCustomOpen(open);
  };

  const chooseChip = (chip: number) => {
    openCustom(false);
    onChoose(chip);
  };

  const toggleCustom = () => {
    if (!openRef.current) setText(String(minutes));
    openCustom(!openRef.current);
  };

  /** Takes the field's number; false when there is none to take. */
  const takeCustom = (): boolean => {
    const value = customFocusMinutes(text);
    if (value === null) return false;
    onChoose(value);
    return true;
  };

  const onKeyDown = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === 'Enter') {
      e.preventDefault();
      // A field without a number stays open to be corrected.
      if (takeCustom()) openCustom(false);
    } else if (e.key === 'Escape') {
      e.preventDefault();
      e.stopPropagation();
      openCustom(false);
    }
  };

  const onBlur = () => {
    if (!openRef.current) return;
    takeCustom();
    openCustom(false);
  };

  return (
    <div className="focus-length-picker">
      <div className="focus-length-picker__chips" role="group" aria-label={label}>
        {FOCUS_LENGTH_CHIPS.map((chip) => (
          <button
            key={chip}
            type="button"
            className="chip-select"
            aria-pressed={chosen === chip}
            onClick={() => chooseChip(chip)}
          >
            {chip}m
          </button>
        ))}
        <button
          type="button"
          className="chip-select"
          aria-pressed={chosen === 'custom'}
          aria-expanded={customOpen}
          // Keeps the focus in an open field, so this click closes it rather than the blur.
          onMouseDown={(e) => {
            if (openRef.current) e.preventDefault();
          }}
          onClick={toggleCustom}
        >
          <Pencil size={12} aria-hidden="true" />
          Custom
        </button>
      </div>
      {customOpen && (
        <label className="field focus-length-picker__field">
          <input
            type="number"
            aria-label="Custom duration in minutes"
            min={MIN_FOCUS_MINUTES}
            max={MAX_FOCUS_MINUTES}
            step={5}
            value={text}
            autoFocus
            onChange={(e) => setText(e.target.value)}
            onKeyDown={onKeyDown}
            onBlur={onBlur}
          />
          <span className="focus-length-picker__unit">min</span>
        </label>
      )}
    </div>
  );
}
