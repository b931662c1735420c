// The week in one card: the daily average and its change, the peak and the quietest day.

import { ArrowDown, ArrowUp } from 'lucide-react';

import { Sparkline } from '../../components/Sparkline';
import { formatMinutes } from '../../lib/format';
import { riseStyle } from './InsightsCard';
import { changeText, type WeekDay, type WeekStats } from './rows';

import './StatTile.css';

export interface StatTileProps {
  week: readonly WeekDay[];
  stats: WeekStats;
}

function DayStat({ title, day }: { title: string; day: WeekDay | undefined }) {
  return (
    <div className="insights-stat__col">
      <h2 className="insights-stat__label">{title}</h2>
      <div className="big-num insights-stat__num">{day ? formatMinutes(day.minutes) : '—'}</div>
      <div className="insights-stat__sub">{day ? day.longLabel : '—'}</div>
    </div>
  );
}

export function StatTile({ week, stats }: StatTileProps) {
  const change = changeText(stats);
  const Arrow = change.direction === 'up' ? ArrowUp : change.direction === 'down' ? ArrowDown : null;
  return (
    <section className="card insights-card insights-stat" style={riseStyle(0)}>
      <div className="insights-stat__col">
        <h2 className="insights-stat__label">Daily average on device</h2>
        <div className="insights-stat__average">
          <span className="big-num insights-stat__num" data-testid="insights-average">
            {formatMinutes(stats.average)}
          </span>
          <Sparkline
            data={week.map((d) => d.minutes)}
            color="var(--accent-warm)"
            width={72}
            height={20}
            ariaLabel="Time on device per day, last 7 days"
          />
        </div>
        <div className="insights-stat__sub insights-stat__change" data-direction={change.direction ?? 'none'}>
          {Arrow && <Arrow size={13} aria-hidden="true" />}
          <span>{change.text}</span>
        </div>
      </div>
      <DayStat title="Peak day" day={stats.peak} />
      <DayStat title="Quietest day" day={stats.quietest} />
    </section>
  );
}
