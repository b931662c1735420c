// A softly pulsing stand-in for a section whose figures are not there (yet).

import { LoaderCircle } from 'lucide-react';

import './ImportPlaceholder.css';

export function ImportPlaceholder({ title, boxes }: { title: string; boxes: readonly string[] }) {
  return (
    <section className="import-placeholder" aria-label={title} aria-busy="true">
      <h3 className="import-section__title">
        <LoaderCircle size={14} className="import-placeholder__spinner" aria-hidden="true" />
        {title}
      </h3>
      <div className="import-section__boxes">
        {boxes.map((label) => (
          <div key={label} className="card import-placeholder__box">
            <span className="import-placeholder__label">{label}</span>
            <span className="import-placeholder__line" />
            <span className="import-placeholder__line import-placeholder__line--short" />
          </div>
        ))}
      </div>
    </section>
  );
}
