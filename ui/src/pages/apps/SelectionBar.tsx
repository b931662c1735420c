// The bar above the list while rows are selected: what the selection covers and what to do with it.

import { selectionText } from './rows';

import './SelectionBar.css';

export interface SelectionBarProps {
  selectedCount: number;
  /** The shown rows that can be selected. */
  selectableCount: number;
  /** Some selected row has a tracked app, so there may be a limit to remove. */
  anyTracked: boolean;
  busy: boolean;
  onSelectAll: () => void;
  onSetLimit: () => void;
  onRemoveLimit: () => void;
  onClear: () => void;
}

export function SelectionBar({
  selectedCount,
  selectableCount,
  anyTracked,
  busy,
  onSelectAll,
  onSetLimit,
  onRemoveLimit,
  onClear,
}: SelectionBarProps) {
  if (selectedCount === 0) return null;
  const all = selectedCount >= selectableCount;
  return (
    <div className="selection-bar" role="region" aria-label="Selection">
      <span className="selection-bar__text" aria-live="polite">
        {selectionText(selectedCount, selectableCount)}
      </span>
      <span className="selection-bar__actions">
        {!all && (
          <button type="button" className="btn-ghost" onClick={onSelectAll} disabled={busy}>
            Select all
          </button>
        )}
        <button type="button" className="btn-primary" onClick={onSetLimit} disabled={busy}>
          Set a limit
        </button>
        <button type="button" className="btn selection-bar__remove" onClick={onRemoveLimit} disabled={busy || !anyTracked}>
          Remove limit
        </button>
        <button type="button" className="btn-ghost" onClick={onClear} disabled={busy}>
          Clear
        </button>
      </span>
    </div>
  );
}
