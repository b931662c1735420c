// Today's five busiest programs, each with its category and a bar against the first.

import { EmptyState } from '../../components/EmptyState';
import { useExeIcon } from '../../lib/exePath';
import { formatSeconds } from '../../lib/format';
import { InsightsCard } from './InsightsCard';
import { BUCKET_INFO, type TopAppRow } from './rows';

import './TopAppsCard.css';

function AppLine({ row }: { row: TopAppRow }) {
  const icon = useExeIcon([row.bundle_id], row.name);
  const bucket = BUCKET_INFO[row.bucket];
  return (
    <li className="insights-apps__row">
      <img className="insights-apps__icon" src={icon} alt="" width={28} height={28} />
      <div className="insights-apps__names">
        <span className="row-title">{row.name}</span>
        <span className="row-sub">{bucket.label}</span>
      </div>
      <span className="col-num insights-apps__time">{formatSeconds(row.seconds)}</span>
      <span className="insights-apps__bar" aria-hidden="true">
        <span style={{ width: `${row.barWidth}%`, background: bucket.color }} />
      </span>
    </li>
  );
}

export function TopAppsCard({ rows, totalSeconds }: { rows: readonly TopAppRow[]; totalSeconds: number }) {
  return (
    <InsightsCard index={1} title="Top apps today" meta={`${formatSeconds(totalSeconds)} tracked so far`}>
      {rows.length === 0 ? (
        <EmptyState variant="apps" title="No usage yet" detail="Once you use an app, it will show up here." />
      ) : (
        <ol className="insights-apps">
          {rows.map((row) => (
            <AppLine key={row.bundle_id} row={row} />
          ))}
        </ol>
      )}
    </InsightsCard>
  );
}
