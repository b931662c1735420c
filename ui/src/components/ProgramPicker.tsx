// One searchable list of the programs a form can pick: the tracked ones and the installed
// ones (see programChoices), each with its icon. Dialogs draw it as a list of checkboxes or
// of toggle buttons and keep their own frame around it.

import { useMemo, useState } from 'react';
import { Check, Search } from 'lucide-react';

import { AppIcon } from './AppIcon';
import { isPicked, matchingChoices, type ProgramChoice, type ProgramPicks } from './programChoices';

import './ProgramPicker.css';

const ICON_SIZE = 20;

export interface ProgramPickerTexts {
  /** While the choices are read. */
  loading: string;
  /** When there is nothing to pick from. */
  none: string;
  /** When the search finds nothing. */
  noMatch: string;
}

export interface ProgramPickerProps {
  /** Null while they are read. */
  choices: readonly ProgramChoice[] | null;
  picks: ProgramPicks;
  onToggle(choice: ProgramChoice): void;
  /** Checkboxes in a framed list, or toggle buttons that show a tick when picked. */
  look: 'checks' | 'buttons';
  /** What the dialog calls a program, for the search field: "app" or "program". */
  noun: string;
  /** The search field's id, for a label of the dialog's own. */
  searchId?: string;
  /** The search field's name when the dialog gives it no label. */
  searchLabel?: string;
  /** The list's name. */
  listLabel: string;
  texts: ProgramPickerTexts;
}

/** "Search 12 apps…": the number is how many it searches. */
export function searchPlaceholder(count: number, noun: string): string {
  return `Search ${count} ${noun}${count === 1 ? '' : 's'}…`;
}

export function ProgramPicker({
  choices,
  picks,
  onToggle,
  look,
  noun,
  searchId,
  searchLabel,
  listLabel,
  texts,
}: ProgramPickerProps) {
  const [query, setQuery] = useState('');
  const shown = useMemo(() => matchingChoices(choices ?? [], query), [choices, query]);
  const buttons = look === 'buttons';
  const noteClass = buttons ? 'modal-hint program-picker__note' : 'program-picker__note program-picker__note--small';

  const input = (
    <input
      id={searchId}
      className={buttons ? undefined : 'input-base'}
      type="search"
      aria-label={searchId === undefined ? searchLabel : undefined}
      placeholder={searchPlaceholder(choices?.length ?? 0, noun)}
      autoComplete="off"
      value={query}
      onChange={(e) => setQuery(e.target.value)}
    />
  );

  let body;
  if (choices === null) body = <p className={noteClass}>{texts.loading}</p>;
  else if (shown.length === 0) body = <p className={noteClass}>{choices.length === 0 ? texts.none : texts.noMatch}</p>;
  else {
    body = (
      <ul className={`program-picker__list program-picker__list--${look}`} aria-label={listLabel}>
        {shown.map((choice) => {
          const on = isPicked(picks, choice);
          const icon = (
            <span className="program-picker__icon" aria-hidden="true">
              <AppIcon app={choice.icon} size={ICON_SIZE} />
            </span>
          );
          const name = <span className="program-picker__name">{choice.name}</span>;
          return (
            <li key={choice.key}>
              {buttons ? (
                <button
                  type="button"
                  className={on ? 'program-picker__pick program-picker__pick--on' : 'program-picker__pick'}
                  aria-pressed={on}
                  onClick={() => onToggle(choice)}
                >
                  {icon}
                  {name}
                  {on && <Check size={14} aria-hidden="true" className="program-picker__tick" />}
                </button>
              ) : (
                <label className="program-picker__check">
                  <input type="checkbox" className="checkbox-base" checked={on} onChange={() => onToggle(choice)} />
                  {icon}
                  {name}
                </label>
              )}
            </li>
          );
        })}
      </ul>
    );
  }

  return (
    <>
      {buttons ? (
        <label className="field program-picker__search">
          <Search size={14} aria-hidden="true" />
          {input}
        </label>
      ) : (
        input
      )}
      {body}
    </>
  );
}
