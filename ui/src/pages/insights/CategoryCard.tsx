// Today's time by category: one stacked bar and its legend.

import { formatSeconds } from '../../lib/format';
import { InsightsCard } from './InsightsCard';
import { categoryBarLabel, type BucketShare } from './rows';

import './CategoryCard.css';

export function CategoryCard({ shares }: { shares: readonly BucketShare[] }) {
  return (
    <InsightsCard index={2} title="Where your time went today" meta="By category">
      {shares.length === 0 ? (
        <p className="insights-card__empty">Nothing on device yet today. The bar fills in as you use apps.</p>
      ) : (
        <>
          <div className="stackbar insights-categories__bar" role="img" aria-label={categoryBarLabel(shares)}>
            {shares.map((s) => (
              <span key={s.bucket.id} style={{ width: `${s.share}%`, background: s.bucket.color }} />
            ))}
          </div>
          <ul className="legend insights-categories__legend">
            {shares.map((s) => (
              <li key={s.bucket.id} className="legend-item">
                <span className="legend-swatch" style={{ background: s.bucket.color }} aria-hidden="true" />
                {s.bucket.label} <span className="legend-value">{formatSeconds(s.seconds)}</span>
              </li>
            ))}
          </ul>
        </>
      )}
    </InsightsCard>
  );
}
