// A settings card that opens and closes from its head. A closed panel is not mounted, so
// whatever it holds starts afresh on each opening.

import { useId, type ReactNode } from 'react';
import { motion } from 'motion/react';
import { ChevronDown, type LucideIcon } from 'lucide-react';

import './CollapsibleSection.css';

export interface CollapsibleSectionProps {
  icon: LucideIcon;
  title: string;
  summary: string;
  open: boolean;
  onToggle: () => void;
  children: ReactNode;
}

export function CollapsibleSection({ icon: Icon, title, summary, open, onToggle, children }: CollapsibleSectionProps) {
  const ids = useId();
  return (
    <motion.section
      className={`card collapsible-section${open ? ' collapsible-section--open' : ''}`}
      initial={{ opacity: 0, y: 8 }}
      animate={{ opacity: 1, y: 0 }}
      transition={{ duration: 0.3, ease: [0.215, 0.61, 0.355, 1] }}
    >
      {/* The accordion pattern: the head button inside a heading, so the sections show in the outline. */}
      <h2 className="collapsible-section__heading">
        <button
          type="button"
          className="collapsible-section__head focus-ring"
          aria-expanded={open}
          aria-controls={`${ids}-panel`}
          aria-labelledby={`${ids}-title`}
          aria-describedby={`${ids}-summary`}
          onClick={onToggle}
        >
          <span className="collapsible-section__icon" aria-hidden="true">
            <Icon size={16} />
          </span>
          <span className="collapsible-section__text">
            <span id={`${ids}-title`} className="collapsible-section__title">
              {title}
            </span>
            <span id={`${ids}-summary`} className="collapsible-section__summary">
              {summary}
            </span>
          </span>
          <ChevronDown size={16} aria-hidden="true" className="collapsible-section__chevron" />
        </button>
      </h2>
      {open && (
        <div id={`${ids}-panel`} className="collapsible-section__panel">
          {children}
        </div>
      )}
    </motion.section>
  );
}
