// "Last 7 days": website and app time, each against the week before.

import { CalendarDays } from 'lucide-react';

import { formatShortDuration } from './rows';

import './ImportHeadline.css';

function Trend({ percent }: { percent: number | null }) {
  if (percent === null || percent === 0) return null;
  const up = percent > 0;
  return (
    <span className="import-headline__trend">
      <span className={up ? 'import-headline__change text-accent' : 'import-headline__change text-sage'}>
        {up ? '↑' : '↓'} {Math.abs(percent)}%
      </span>{' '}
      vs prev 7 days
    </span>
  );
}

function Box({ label, seconds, trend }: { label: string; seconds: number; trend: number | null }) {
  return (
    <div className="card import-headline__box">
      <span className="import-headline__label">{label}</span>
      <span className="import-headline__value nums-tabular">{formatShortDuration(seconds * 1000)}</span>
      <Trend percent={trend} />
    </div>
  );
}

export interface ImportHeadlineProps {
  siteSeconds: number;
  appSeconds: number;
  siteTrend: number | null;
  appTrend: number | null;
}

export function ImportHeadline({ siteSeconds, appSeconds, siteTrend, appTrend }: ImportHeadlineProps) {
  return (
    <section className="import-headline" aria-label="Last 7 days totals">
      <h3 className="import-section__title">
        <CalendarDays size={14} aria-hidden="true" />
        Last 7 days
      </h3>
      <div className="import-section__boxes">
        <Box label="Time spent on websites" seconds={siteSeconds} trend={siteTrend} />
        <Box label="Time spent on apps" seconds={appSeconds} trend={appTrend} />
      </div>
    </section>
  );
}
