// The list of sites: a loading card, an empty state, or the lines under their column heads.

import { EmptyState } from '../../components/EmptyState';
import type { SiteRow, UnblockOption } from './rows';
import { SiteRowView } from './SiteRowView';

import './SitesTable.css';

export interface SitesTableProps {
  /** The rows after search and filter, in the order shown. */
  rows: readonly SiteRow[];
  /** Every row, before search and filter. */
  totalRows: number;
  loading: boolean;
  today: string;
  menuFor: string | null;
  onBlock(domain: string): void;
  onToggleMenu(domain: string): void;
  onCloseMenu(): void;
  onUnblock(domain: string, option: UnblockOption): void;
}

export function SitesTable({ rows, totalRows, loading, today, menuFor, ...handlers }: SitesTableProps) {
  if (loading && totalRows === 0) {
    return (
      <div className="card sites-table__loading" role="status">
        Reading browser data…
      </div>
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
  return (
    <section className="card sites-table" aria-label="Websites">
      <div className="row-head sites-table__row sites-table__heads" aria-hidden="true">
        <span>Domain</span>
        <span className="sites-table__head-num">Today</span>
        <span className="sites-table__head-rule">Rule</span>
      </div>
      <ul className="sites-table__rows">
        {rows.map((row, index) => (
          <SiteRowView
            key={row.key}
            row={row}
            index={index}
            today={today}
            menuOpen={menuFor === row.domain}
            {...handlers}
          />
        ))}
      </ul>
    </section>
  );
}
