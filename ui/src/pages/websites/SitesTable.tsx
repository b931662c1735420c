// The list of sites: a loading card, an empty state (no sites at all, or none left by the
// search and filter), or the lines under their column heads.

import { EmptyState } from '../../components/EmptyState';
import { useWindowedLines } from '../../hooks/useRowWindow';
import type { SiteRow, UnblockOption } from './rows';
import { SiteRowView } from './SiteRowView';

import './SitesTable.css';

/** A line's height before one is measured: padding, the icon, the border between lines. */
const LINE_HEIGHT_PX = 59;

export interface SitesTableProps {
  /** The rows after search and filter, in the order shown. */
  rows: readonly SiteRow[];
  /** Every row, before search and filter. */
  totalRows: number;
  loading: boolean;
  today: string;
  /** The time temporary unblocks are shown at, in epoch milliseconds. */
  now: number;
  menuFor: string | null;
  onBlock(domain: string): void;
  onToggleMenu(domain: string): void;
  onCloseMenu(): void;
  onUnblock(domain: string, option: UnblockOption): void;
}

export function SitesTable(props: SitesTableProps) {
  const { rows, totalRows, loading } = props;
  if (loading && totalRows === 0) {
    return (
      <div className="card sites-table__loading" role="status">
        Reading browser data…
      </div>
    );
  }
  // Nothing to filter: a search hint would send the user looking for what is not there.
  if (totalRows === 0) {
    return (
      <EmptyState
        title="No sites yet"
        detail="Once you spend a minute on a site, it will show up here. You can also block a domain you haven't visited yet — click 'Block a site' above."
      />
    );
  }
  if (rows.length === 0) {
    return (
      <EmptyState
        variant="search"
        title="No sites match your filter"
        detail="Clear the search box, or switch back to All sites. You can also block a domain you haven't visited yet — click 'Block a site' above."
      />
    );
  }
  return <SiteLines {...props} />;
}

function SiteLines({ rows, totalRows: _total, loading: _loading, today, now, menuFor, ...handlers }: SitesTableProps) {
  // Hidden, the page keeps the list's height (so its scroll position) but none of its lines.
  const lines = useWindowedLines(rows.length, LINE_HEIGHT_PX);

  return (
    <section className="card sites-table" aria-label="Websites">
      <div className="row-head sites-table__row sites-table__heads" aria-hidden="true">
        <span>Domain</span>
        <span className="sites-table__head-num">Today</span>
        <span className="sites-table__head-rule">Rule</span>
      </div>
      <ul {...lines.listProps} className="sites-table__rows" aria-label="Sites">
        {rows.slice(lines.start, lines.end).map((row, j) => (
          <SiteRowView
            key={row.key}
            row={row}
            index={lines.start + j}
            position={lines.fadePosition(j)}
            today={today}
            now={now}
            menuOpen={menuFor === row.domain}
            {...handlers}
          />
        ))}
      </ul>
    </section>
  );
}
