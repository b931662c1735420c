// "Limits today": the apps with a hard block or a limit, and the blocked websites, with
// today's progress against each and a quick extension.

import { useState } from 'react';
import { LoaderCircle } from 'lucide-react';

import { unblockedText, unblockMinutesLeft } from '../../lib/blocklist';
import { formatSeconds } from '../../lib/format';
import { usePage } from '../../stores/page';
import { AppIcon, BlockedSiteIcon } from './RowIcons';
import { limitsSummary, limitState, type LimitRow, type LimitStatus } from './rows';

import './LimitsTodayCard.css';

const PILL: Record<LimitStatus, [className: string, text: string]> = {
  over: ['pill-over', 'Over'],
  near: ['pill-near', 'Near'],
  track: ['pill-ok', 'On track'],
  blocked: ['pill-over', 'Blocked'],
};

const BAR: Record<LimitStatus, string> = {
  over: 'bar-coral',
  near: 'bar-warn',
  track: 'bar-sage',
  blocked: 'bar-coral',
};

export interface LimitsTodayCardProps {
  rows: readonly LimitRow[];
  /** Blocked domains lifted for a while: when each unblock ends, in Unix seconds. */
  unblocks: ReadonlyMap<string, number>;
  /** The time those unblocks are shown at, in epoch milliseconds. */
  now: number;
  onExtend(appId: number, name: string): Promise<void>;
}

interface LimitItemProps {
  row: LimitRow;
  /** Minutes left of a temporary unblock of a site row; 0 when there is none. */
  minutesLeft: number;
  busy: boolean;
  onExtend(): void;
}

function LimitItem({ row, minutesLeft, busy, onExtend }: LimitItemProps) {
  const setPage = usePage((s) => s.setPage);
  const { limitSeconds, limited, status, fill } = limitState(row);
  // A blocked site lifted for a while is not blocked all day: it says until when.
  const lifted = row.kind === 'site' && minutesLeft > 0;
  const [pillClass, pillText]: [string, string] = lifted ? ['pill-near', 'Unblocked'] : PILL[status];
  const extendable = row.kind === 'app' && limited && row.appId !== undefined;
  let rule = 'blocked all day';
  if (limited) rule = `limit ${formatSeconds(limitSeconds)} ${row.daysLabel}`;
  else if (lifted) rule = 'unblocked for now';

  return (
    <li className="limits-today__row">
      {row.kind === 'app' ? (
        <AppIcon name={row.name} path={row.exePath ?? ''} />
      ) : (
        <BlockedSiteIcon domain={row.lookupKey} />
      )}
      <div className="limits-today__main">
        <div className="limits-today__line">
          <span className="row-title limits-today__name">{row.name}</span>
          <span className={`pill ${pillClass}`}>{pillText}</span>
        </div>
        <div className="row-sub">
          {row.categoryLabel} · {rule}
        </div>
        <div className="limits-today__progress">
          <div
            className={`bar ${lifted ? 'bar-warn' : BAR[status]} limits-today__bar`}
            role="img"
            aria-label={`${formatSeconds(row.todaySeconds)} of ${formatSeconds(limitSeconds)}`}
          >
            <span style={{ width: `${Math.round(fill * 100)}%` }} />
          </div>
          <span className="limits-today__figures">
            {limited
              ? `${formatSeconds(row.todaySeconds)} / ${formatSeconds(limitSeconds)}`
              : lifted
                ? unblockedText(minutesLeft)
                : 'Blocked'}
          </span>
        </div>
      </div>
      {extendable ? (
        <button
          type="button"
          className="btn-ghost limits-today__action"
          aria-label={`Extend ${row.name} by 5 minutes`}
          disabled={busy}
          onClick={onExtend}
        >
          {busy ? (
            <>
              <LoaderCircle size={14} className="limits-today__spinner" aria-hidden="true" />
              Extending…
            </>
          ) : (
            '+5 min'
          )}
        </button>
      ) : (
        <button
          type="button"
          className="btn-ghost limits-today__action"
          aria-label={row.kind === 'app' ? `Manage the rule on ${row.name}` : `Manage the block on ${row.name}`}
          onClick={() => setPage(row.kind === 'app' ? 'apps' : 'websites')}
        >
          Manage
        </button>
      )}
    </li>
  );
}

export function LimitsTodayCard({ rows, unblocks, now, onExtend }: LimitsTodayCardProps) {
  const setPage = usePage((s) => s.setPage);
  // Only the row being extended is busy; the others stay usable.
  const [busy, setBusy] = useState<ReadonlySet<string>>(() => new Set());
  if (rows.length === 0) return null;

  const extend = (row: LimitRow) => {
    if (row.appId === undefined || busy.has(row.key)) return;
    setBusy((b) => new Set(b).add(row.key));
    onExtend(row.appId, row.name).finally(() =>
      setBusy((b) => {
        const next = new Set(b);
        next.delete(row.key);
        return next;
      }),
    );
  };

  return (
    <section className="card limits-today" aria-labelledby="limits-today-title">
      <header className="limits-today__head">
        <hgroup>
          <h2 id="limits-today-title" className="limits-today__title">
            Limits today
          </h2>
          <p className="limits-today__summary">{limitsSummary(rows)}</p>
        </hgroup>
        <button type="button" className="btn-ghost" onClick={() => setPage('apps')}>
          Manage rules
        </button>
      </header>
      <ul className="limits-today__rows">
        {rows.map((row) => (
          <LimitItem
            key={row.key}
            row={row}
            minutesLeft={row.kind === 'site' ? unblockMinutesLeft(unblocks.get(row.name), now) : 0}
            busy={busy.has(row.key)}
            onExtend={() => extend(row)}
          />
        ))}
      </ul>
    </section>
  );
}
