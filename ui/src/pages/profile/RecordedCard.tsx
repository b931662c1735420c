// What the local database holds about the user, in four counts.

import { useId } from 'react';
import { ShieldCheck } from 'lucide-react';

import { riseStyle } from './rise';
import { countText, type Recorded } from './rows';

import './RecordedCard.css';

const FOOTNOTE =
  "Apps tracked are the ones you added. Sites seen are the domains Quorvel read from your browser's address bar — turn that off in Settings → Privacy and the count stops growing.";

const FIGURES: ReadonlyArray<[keyof Recorded, string]> = [
  ['appsTracked', 'apps tracked'],
  ['sitesSeen', 'sites seen'],
  ['sessions', 'focus sessions'],
  ['daysOfHistory', 'days of history'],
];

export function RecordedCard({ index, recorded }: { index: number; recorded: Recorded | null }) {
  const titleId = useId();
  return (
    <section className="card profile-rise profile-recorded" style={riseStyle(index)} aria-labelledby={titleId}>
      <header className="profile-recorded__head">
        <ShieldCheck size={17} className="profile-recorded__icon" aria-hidden="true" />
        <h2 id={titleId} className="profile-recorded__title">
          What Quorvel has recorded
        </h2>
        <span className="profile-recorded__meta">On this device only</span>
      </header>
      <ul className="profile-recorded__figures">
        {FIGURES.map(([key, label]) => (
          <li key={key} className="profile-recorded__figure">
            <span className="metric profile-recorded__value" data-testid={`profile-count-${key}`}>
              {countText(recorded?.[key])}
            </span>
            <span className="profile-recorded__label">{label}</span>
          </li>
        ))}
      </ul>
      <p className="profile-recorded__foot">{FOOTNOTE}</p>
    </section>
  );
}
