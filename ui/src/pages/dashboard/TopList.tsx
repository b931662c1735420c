// "Top apps and sites": today's apps and websites in one list, by time, with each one's rule.

import { useState } from 'react';

import type { App } from '../../api';
import { unblockedText, unblockMinutesLeft } from '../../lib/blocklist';
import { formatSeconds } from '../../lib/format';
import { usePage } from '../../stores/page';
import { AppIcon, SiteIcon } from './RowIcons';
import {
  appRule,
  COLLAPSED_ROWS,
  EXPANDED_ROWS,
  rowSubtitle,
  shareOf,
  type AppRow,
  type SiteRow,
  type TodayRow,
} from './rows';

import './TopList.css';

export interface TopListProps {
  rows: readonly TodayRow[];
  loaded: boolean;
  apps: readonly App[];
  /** Blocked domains lifted for a while: when each unblock ends, in Unix seconds. */
  unblocks: ReadonlyMap<string, number>;
  /** The time those unblocks are shown at, in epoch milliseconds. */
  now: number;
  onEditLimit(row: AppRow, tracked: App | null): void;
  onBlock(domain: string): Promise<void>;
}

interface AppRuleProps {
  row: AppRow;
  apps: readonly App[];
  onEditLimit: TopListProps['onEditLimit'];
}

function AppRule({ row, apps, onEditLimit }: AppRuleProps) {
  const rule = appRule(row, apps);
  const tone = rule.over ? ' top-list__rule--over' : rule.limited ? ' top-list__rule--set' : '';
  return (
    <button
      type="button"
      className={`chip top-list__rule${tone}`}
      title={rule.title}
      aria-label={rule.ariaLabel}
      onClick={() => onEditLimit(row, rule.tracked)}
    >
      {rule.text}
    </button>
  );
}

interface SiteRuleProps {
  row: SiteRow;
  /** Minutes left of a temporary unblock of the site; 0 when there is none. */
  minutesLeft: number;
  onBlock: TopListProps['onBlock'];
}

function SiteRule({ row, minutesLeft, onBlock }: SiteRuleProps) {
  // Guards against a second click storing the same domain twice.
  const [busy, setBusy] = useState(false);
  if (row.blocked && minutesLeft > 0) return <span className="pill pill-near">{unblockedText(minutesLeft)}</span>;
  if (row.blocked) return <span className="pill pill-over">Blocked</span>;
  const block = () => {
    setBusy(true);
    onBlock(row.domain).finally(() => setBusy(false));
  };
  return (
    <button
      type="button"
      className="btn-ghost top-list__block"
      title="Write this domain to the hosts file"
      aria-label={`Block ${row.domain}`}
      disabled={busy}
      onClick={block}
    >
      Block
    </button>
  );
}

export function TopList({ rows, loaded, apps, unblocks, now, onEditLimit, onBlock }: TopListProps) {
  const [showAll, setShowAll] = useState(false);
  const setPage = usePage((s) => s.setPage);
  const total = rows.reduce((sum, r) => sum + r.seconds, 0);
  const shown = rows.slice(0, showAll ? EXPANDED_ROWS : COLLAPSED_ROWS);

  let body;
  if (!loaded) body = <p className="top-list__empty">Loading today's apps and sites…</p>;
  else if (rows.length === 0) body = <p className="top-list__empty">No app or site time today.</p>;
  else
    body = (
      <ul className="top-list__rows">
        {shown.map((row) => (
          <li key={row.kind === 'app' ? `app:${row.bundle_id}` : `site:${row.domain}`} className="top-list__row">
            <span className="top-list__who">
              {row.kind === 'app' ? <AppIcon name={row.name} path={row.bundle_id} /> : <SiteIcon domain={row.domain} />}
              <span className="top-list__names">
                <span className="row-title">{row.name}</span>
                <span className="row-sub">{rowSubtitle(row, apps)}</span>
              </span>
            </span>
            <span className="col-num">{formatSeconds(row.seconds)}</span>
            <span className="col-num top-list__share">{shareOf(row.seconds, total)}%</span>
            <span className="top-list__rule-cell">
              {row.kind === 'app' ? (
                <AppRule row={row} apps={apps} onEditLimit={onEditLimit} />
              ) : (
                <SiteRule
                  row={row}
                  minutesLeft={unblockMinutesLeft(unblocks.get(row.domain), now)}
                  onBlock={onBlock}
                />
              )}
            </span>
          </li>
        ))}
      </ul>
    );

  return (
    <section className="card top-list" aria-labelledby="top-list-title">
      <h2 id="top-list-title" className="top-list__title">
        Top apps and sites
      </h2>
      <div className="row-head top-list__row top-list__heads" aria-hidden="true">
        <span>App or site</span>
        <span className="top-list__head-num">Today</span>
        <span className="top-list__head-num">Share</span>
        <span className="top-list__rule-cell">Rule</span>
      </div>
      {body}
      {loaded && rows.length > COLLAPSED_ROWS && (
        <footer className="top-list__foot">
          <span className="top-list__count">
            Showing {shown.length} of {rows.length}
          </span>
          <span className="top-list__foot-actions">
            <button
              type="button"
              className="btn-ghost"
              aria-expanded={showAll}
              onClick={() => setShowAll((v) => !v)}
            >
              {showAll ? 'Show less' : `Show all ${rows.length}`}
            </button>
            <button type="button" className="btn-ghost" onClick={() => setPage('apps')}>
              See apps page
            </button>
          </span>
        </footer>
      )}
    </section>
  );
}
