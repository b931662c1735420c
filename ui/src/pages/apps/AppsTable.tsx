// The list of programs: one line per shown row with its time today, its limit and its category.

import { type CSSProperties } from 'react';

import type { Category } from '../../api';
import { AppIcon } from '../../components/AppIcon';
import { EmptyState } from '../../components/EmptyState';
import { useDay } from '../../hooks/useRefresh';
import { useWindowedLines } from '../../hooks/useRowWindow';
import { formatSeconds } from '../../lib/format';
import { platformTexts } from '../../lib/platformTexts';
import { CategoryPicker } from './CategoryPicker';
import {
  BAR_CLASS,
  categoryLabel,
  limitView,
  PILL_CLASS,
  rowSubtitle,
  UNKNOWN_PROGRAM_TOOLTIP,
  type AppRow,
} from './rows';

import './AppsTable.css';

const STAGGER_S = 0.004;
const MAX_DELAY_S = 0.18;
/** A line's height before one is measured: padding, the icon, the borders between lines. */
const LINE_HEIGHT_PX = 61;

interface LineProps {
  row: AppRow;
  /** Its place in the whole list, from 0. */
  index: number;
  /** Its place in the first lines shown, for the staggered fade-in; null: no fade. */
  position: number | null;
  checked: boolean;
  onToggle: (key: string) => void;
  onEditLimit: (row: AppRow) => void;
  onCategory: (row: AppRow, category: Category) => void;
}

function AppLine({ row, index, position, checked, onToggle, onEditLimit, onCategory }: LineProps) {
  const view = limitView(row);
  const name = row.discovered.display_name;
  const blocked = !row.limitable;
  // Lines mounted by a scroll appear as they are: a fade there would flicker.
  const style: CSSProperties =
    position === null ? { animation: 'none' } : { animationDelay: `${Math.min(position * STAGGER_S, MAX_DELAY_S)}s` };

  return (
    <li className="apps-table__row apps-table__line" style={style} role="row" aria-rowindex={index + 1} data-row-index={index}>
      <span className="apps-table__check" role="cell">
        <input
          type="checkbox"
          className="checkbox-base"
          checked={checked}
          disabled={blocked}
          aria-label={`Select ${name}`}
          title={blocked ? UNKNOWN_PROGRAM_TOOLTIP : checked ? `Deselect ${name}` : `Select ${name}`}
          onChange={() => onToggle(row.key)}
        />
      </span>
      <span className="apps-table__who" role="cell">
        <AppIcon app={row.discovered} />
        <span className="apps-table__names">
          <button
            type="button"
            className="apps-table__name row-title"
            title={blocked ? UNKNOWN_PROGRAM_TOOLTIP : view.nameTitle}
            aria-label={view.ariaLabel}
            disabled={blocked}
            onClick={() => onEditLimit(row)}
          >
            {name}
          </button>
          <span className="row-sub apps-table__sub">{rowSubtitle(row)}</span>
        </span>
      </span>
      <span className="apps-table__today" role="cell">
        <span className="apps-table__usage">
          <span className={`bar ${BAR_CLASS[view.tone]} apps-table__bar`} aria-hidden="true">
            {view.limited && <span style={{ width: `${view.fill}%` }} />}
          </span>
          <span className={`col-num apps-table__time${view.tone === 'over' ? ' text-coral' : ''}`}>
            {formatSeconds(row.todaySeconds)}
          </span>
        </span>
        {view.usage !== null && <span className="row-sub apps-table__of">{view.usage}</span>}
      </span>
      <span className="apps-table__limit" role="cell">
        <button
          type="button"
          className={`pill ${PILL_CLASS[view.tone]} apps-table__pill`}
          title={blocked ? UNKNOWN_PROGRAM_TOOLTIP : view.pillTitle}
          aria-label={view.ariaLabel}
          disabled={blocked}
          onClick={() => onEditLimit(row)}
        >
          <span className="apps-table__pill-text">{view.pill}</span>
        </button>
      </span>
      <span className="apps-table__category" role="cell">
        {row.trackedRow ? (
          <CategoryPicker value={row.category} onChange={(category) => onCategory(row, category)} />
        ) : (
          <span className="pill pill-quiet" title="Quorvel's guess. Set a limit on this app to change it.">
            {categoryLabel(row.category)}
          </span>
        )}
      </span>
    </li>
  );
}

export interface AppsTableProps {
  shown: readonly AppRow[];
  totalRows: number;
  loading: boolean;
  selected: ReadonlySet<string>;
  onToggle: (key: string) => void;
  onEditLimit: (row: AppRow) => void;
  onCategory: (row: AppRow, category: Category) => void;
}

/** Stable React keys: a program's key, numbered when two rows share it. */
function lineKeys(rows: readonly AppRow[]): string[] {
  const seen = new Map<string, number>();
  return rows.map((r) => {
    const n = seen.get(r.key) ?? 0;
    seen.set(r.key, n + 1);
    return `${r.key}#${n}`;
  });
}

export function AppsTable(props: AppsTableProps) {
  if (props.shown.length === 0) {
    const { loading } = props;
    return (
      <section className="card apps-table" aria-label="Apps">
        {loading ? (
          <p className="apps-table__loading" role="status">
            {platformTexts.installedAppsLoading}
          </p>
        ) : (
          <EmptyState
            variant="apps"
            title="No apps match your filter"
            detail="Clear the search box, or switch back to All apps."
          />
        )}
      </section>
    );
  }

  return <AppLines {...props} />;
}

function AppLines({ shown, totalRows, selected, onToggle, onEditLimit, onCategory }: AppsTableProps) {
  useDay(); // a limit's days of the week: its line reads today's
  // Hidden, the page keeps the list's height (so its scroll position) but none of its lines.
  const lines = useWindowedLines(shown.length, LINE_HEIGHT_PX);

  const keys = lineKeys(shown);
  return (
    <section className="card apps-table" aria-label="Apps">
      <div className="row-head apps-table__row apps-table__head">
        <span className="apps-table__check" />
        <span>App</span>
        <span>Today</span>
        <span>Limit</span>
        <span>Category</span>
      </div>
      <ul {...lines.listProps} className="apps-table__lines" aria-label="Apps">
        {shown.slice(lines.start, lines.end).map((row, j) => {
          const i = lines.start + j;
          return (
            <AppLine
              key={keys[i]}
              row={row}
              index={i}
              position={lines.fadePosition(j)}
              checked={row.limitable && selected.has(row.key)}
              onToggle={onToggle}
              onEditLimit={onEditLimit}
              onCategory={onCategory}
            />
          );
        })}
      </ul>
      <footer className="apps-table__foot">
        {`Showing ${shown.length} of ${totalRows} ${totalRows === 1 ? 'app' : 'apps'}`}
      </footer>
    </section>
  );
}
