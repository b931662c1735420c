// What a list page's head and tools share: the search and filter state with the rows they
// leave, the search field with the filter chips, and the primary "add" button.

import { useMemo, useState, type ReactNode } from 'react';
import { Plus, Search } from 'lucide-react';

export interface ListView<R, F extends string> {
  query: string;
  setQuery: (query: string) => void;
  filter: F;
  setFilter: (filter: F) => void;
  /** The rows the search and the filter leave, in the order shown. */
  shown: R[];
}

/** Search and filter state and the rows they leave, in the order shown. */
export function useListView<R, F extends string>(
  rows: readonly R[],
  pick: (rows: readonly R[], query: string, filter: F) => R[],
  initial: F,
): ListView<R, F> {
  const [query, setQuery] = useState('');
  const [filter, setFilter] = useState<F>(initial);
  const shown = useMemo(() => pick(rows, query, filter), [pick, rows, query, filter]);
  return { query, setQuery, filter, setFilter, shown };
}

export interface ListFilter<F extends string> {
  id: F;
  label: string;
}

export interface ListToolsProps<F extends string> {
  /** The page's class block: the parts are `${block}__controls`, `__search`, `__filters`, `__count`. */
  block: string;
  query: string;
  onQuery: (query: string) => void;
  searchLabel: string;
  placeholder: string;
  filtersLabel: string;
  filters: readonly ListFilter<F>[];
  counts: Readonly<Record<F, number>>;
  filter: F;
  onFilter: (filter: F) => void;
  /** After the chips, in the same row. */
  children?: ReactNode;
}

/** The search field and the filter chips above a page's list. */
export function ListTools<F extends string>({
  block,
  query,
  onQuery,
  searchLabel,
  placeholder,
  filtersLabel,
  filters,
  counts,
  filter,
  onFilter,
  children,
}: ListToolsProps<F>) {
  return (
    <div className={`${block}__controls`}>
      <label className={`field ${block}__search`}>
        <Search size={15} aria-hidden="true" />
        <input
          type="search"
          value={query}
          placeholder={placeholder}
          aria-label={searchLabel}
          onChange={(e) => onQuery(e.target.value)}
        />
      </label>
      <div className={`${block}__filters`} role="group" aria-label={filtersLabel}>
        {filters.map((f) => (
          <button
            key={f.id}
            type="button"
            className="chip-select"
            aria-pressed={filter === f.id}
            onClick={() => onFilter(f.id)}
          >
            {f.label} <span className={`${block}__count nums-tabular`}>{counts[f.id]}</span>
          </button>
        ))}
      </div>
      {children}
    </div>
  );
}

export interface AddButtonProps {
  label: string;
  onClick: () => void;
  /** A fuller name where the label alone would be unclear. */
  'aria-label'?: string;
}

/** A page's primary "add" action, for its head. */
export function AddButton({ label, onClick, 'aria-label': ariaLabel }: AddButtonProps) {
  return (
    <button type="button" className="btn btn-primary" aria-label={ariaLabel} onClick={onClick}>
      <Plus size={15} aria-hidden="true" />
      {label}
    </button>
  );
}
