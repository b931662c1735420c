// The top of a page: eyebrow, title with its actions, and a line of explanation.

import type { ReactNode } from 'react';

import './PageHead.css';

export interface PageHeadProps {
  eyebrow?: ReactNode;
  title: ReactNode;
  subtitle?: ReactNode;
  actions?: ReactNode;
  className?: string;
  /** The heading element of the title. */
  as?: 'h1' | 'h2' | 'h3' | 'h4' | 'h5' | 'h6';
}

function given(node: ReactNode): boolean {
  return node != null && node !== false && node !== '';
}

export function PageHead({ eyebrow, title, subtitle, actions, className, as: Heading = 'h1' }: PageHeadProps) {
  return (
    <header className={className ? `page-head ${className}` : 'page-head'}>
      {given(eyebrow) && <div className="page-head__eyebrow">{eyebrow}</div>}
      <div className="page-head__row">
        <Heading className="page-head__title">{title}</Heading>
        {given(actions) && <div className="page-head__actions">{actions}</div>}
      </div>
      {given(subtitle) && <p className="page-head__subtitle">{subtitle}</p>}
    </header>
  );
}
