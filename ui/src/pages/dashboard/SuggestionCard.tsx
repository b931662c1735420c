// A nudge to block a site the user keeps going back to, with three answers.

import { useState } from 'react';
import { Moon, Repeat, Sparkles } from 'lucide-react';

import {
  apiErrorToMessage,
  dismissWebsiteSuggestion,
  type DismissKind,
  type SiteTime,
  type SuggestionKind,
  type WebsiteSuggestion,
} from '../../api';
import { formatSeconds } from '../../lib/format';
import { blockFromSuggestion, notify } from './blockSite';

import './SuggestionCard.css';

interface Wording {
  eyebrow: string;
  headline: (s: WebsiteSuggestion) => string;
  body: string;
  Badge: typeof Sparkles;
}

const visits = (s: WebsiteSuggestion) => `${s.domain} — ${s.visit_count} visits today`;

const WORDING: Record<SuggestionKind, Wording> = {
  high_usage: {
    eyebrow: 'Heads up',
    headline: visits,
    body: "You've been on this site a lot. Want to block it during work hours?",
    Badge: Sparkles,
  },
  high_frequency: {
    eyebrow: 'Heads up',
    headline: visits,
    body: 'You keep opening this. Want to set a work-hours block?',
    Badge: Repeat,
  },
  late_night: {
    eyebrow: 'Wind down',
    headline: (s) => `${s.domain} — after 9pm`,
    body: "It's late and you've still got this site open. Want a wind-down block for 9pm to 9am?",
    Badge: Moon,
  },
};

export interface SuggestionCardProps {
  suggestion: WebsiteSuggestion;
  todaySites: readonly SiteTime[];
  /** The domain (lower case) was stored in the blocklist. */
  onBlocked(domain: string): void;
  /** The card is done with; the page drops the suggestion. */
  onRemove(): void;
}

export function SuggestionCard({ suggestion, todaySites, onBlocked, onRemove }: SuggestionCardProps) {
  const [busy, setBusy] = useState(false);
  const { domain } = suggestion;
  const wording = WORDING[suggestion.kind] ?? WORDING.high_usage;
  const { Badge } = wording;
  const wanted = domain.toLowerCase();
  const seconds = todaySites.find((s) => s.domain.toLowerCase() === wanted)?.seconds ?? 0;

  const run = async (action: () => Promise<boolean>) => {
    setBusy(true);
    let done = false;
    try {
      done = await action();
    } finally {
      setBusy(false);
    }
    if (done) onRemove();
  };

  const blockIt = () => run(() => blockFromSuggestion(domain, onBlocked));

  const dismiss = (kind: DismissKind) =>
    run(async () => {
      try {
        await dismissWebsiteSuggestion(domain, kind);
      } catch (error) {
        notify('error', 'Could not save', apiErrorToMessage(error), 6000);
        return false;
      }
      notify(
        'info',
        'Got it',
        kind === 'snooze' ? `We won't suggest ${domain} again for 24 hours.` : `We won't suggest ${domain} again.`,
      );
      return true;
    });

  return (
    <aside className="card suggestion-card" aria-label="Website suggestion" data-testid="suggestion-card">
      <div className="suggestion-card__top">
        <span className="suggestion-card__badge" aria-hidden="true">
          <Badge size={16} />
        </span>
        <span className="suggestion-card__eyebrow">{wording.eyebrow}</span>
      </div>
      <p className="suggestion-card__headline">{wording.headline(suggestion)}</p>
      <p className="suggestion-card__body">{wording.body}</p>
      {seconds > 0 && <p className="suggestion-card__time">{formatSeconds(seconds)} on it today</p>}
      <div className="suggestion-card__actions">
        <button type="button" className="btn btn-primary" disabled={busy} onClick={blockIt}>
          Block it
        </button>
        <button type="button" className="btn-ghost" disabled={busy} onClick={() => dismiss('snooze')}>
          Not now
        </button>
        <button type="button" className="btn-ghost" disabled={busy} onClick={() => dismiss('forever')}>
          Don't ask again
        </button>
      </div>
    </aside>
  );
}
