// "On device today": the day's foreground time, its share of a four-hour day and the week's trend.

import { Sparkline } from '../../components/Sparkline';
import type { UsageTickState } from '../../hooks/useUsageTick';
import { formatSeconds } from '../../lib/format';
import { heroShare } from './rows';
import type { PolledValue } from './usePolledValue';

import './Hero.css';

/** A tick younger than this outranks the polled total: it is at most a sample old. */
export const TICK_FRESH_MS = 30000;

/** The day's total a tick brings, while it is fresh enough to be shown; else null. */
export function freshTickTotal({ summary, lastEventAt }: UsageTickState, now: number = Date.now()): number | null {
  if (!summary || lastEventAt <= 0 || now - lastEventAt >= TICK_FRESH_MS) return null;
  return typeof summary.total_today_seconds === 'number' ? summary.total_today_seconds : null;
}

export interface HeroProps {
  tick: UsageTickState;
  total: PolledValue<number>;
  /** Seconds per day, oldest first. */
  trend: readonly number[];
}

export function Hero({ tick, total, trend }: HeroProps) {
  const seconds = freshTickTotal(tick) ?? total.value;
  const answered = total.lastUpdatedAt !== null || total.error !== null;
  const neverRead = total.error !== null && total.lastUpdatedAt === null;
  const share = heroShare(seconds);

  return (
    <section className="card dashboard-hero" aria-labelledby="dashboard-hero-title">
      <div className="dashboard-hero__top">
        <h2 id="dashboard-hero-title" className="dashboard-hero__label">
          On device today
        </h2>
        <Sparkline
          data={trend}
          width={72}
          height={20}
          className="dashboard-hero__trend"
          ariaLabel="On-device time, last 7 days"
        />
      </div>
      <div className="hero-num dashboard-hero__num" data-testid="hero-total">
        {answered ? formatSeconds(seconds) : '—'}
      </div>
      <div
        className="bar dashboard-hero__bar"
        role="progressbar"
        aria-valuemin={0}
        aria-valuemax={100}
        aria-valuenow={share}
        aria-label={`${share}% of a 4 hour day`}
      >
        <span style={{ width: `${share}%` }} />
      </div>
      <div className="dashboard-hero__share" aria-hidden="true">
        {share}% of a 4 h day
      </div>
      {neverRead && (
        <p className="dashboard-hero__error" role="status">
          Could not read today's total. Try again in a moment.
        </p>
      )}
    </section>
  );
}
