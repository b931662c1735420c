// A card of the Insights page: a head with its title and a note at the right, then the body.
// Cards rise in one after another; the position sets each one's delay.

import { useId, type CSSProperties, type ReactNode } from 'react';

import './InsightsCard.css';

/** The card's place in the page's cascade. */
export const riseStyle = (index: number) => ({ '--insights-i': index }) as CSSProperties;

export interface InsightsCardProps {
  index: number;
  title: string;
  meta: string;
  subtitle?: string;
  className?: string;
  children: ReactNode;
}

export function InsightsCard({ index, title, meta, subtitle, className, children }: InsightsCardProps) {
  const titleId = useId();
  return (
    <section
      className={className ? `card insights-card ${className}` : 'card insights-card'}
      style={riseStyle(index)}
      aria-labelledby={titleId}
    >
      <header className="insights-card__head">
        <div className="insights-card__titles">
          <h2 id={titleId} className="insights-card__title">
            {title}
          </h2>
          {subtitle && <p className="insights-card__subtitle">{subtitle}</p>}
        </div>
        <span className="insights-card__meta">{meta}</span>
      </header>
      {children}
    </section>
  );
}
