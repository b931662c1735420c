// The streak of days on which Quorvel was opened, and a way to start focusing from here.

import { motion } from 'motion/react';
import { Flame, Play } from 'lucide-react';

import { riseStyle } from './rise';
import {
  DASH,
  lastOpenedText,
  longestText,
  sessionButtonText,
  streakLine,
  streakUnit,
  type Streak,
} from './rows';

import './StreakCard.css';

const EASE_OUT_CUBIC = [0.215, 0.61, 0.355, 1] as const;

export interface StreakCardProps {
  index: number;
  streak: Streak | null;
  failed: boolean;
  /** When the latest usage tick arrived; each new one makes the flame pop. */
  tickArrivedAt: number;
  sessionMinutes: number;
  onStartSession: () => void;
}

export function StreakCard({ index, streak, failed, tickArrivedAt, sessionMinutes, onStartSession }: StreakCardProps) {
  const lit = (streak?.currentDays ?? 0) > 0;
  const unit = streakUnit(streak, failed);
  return (
    <section
      className="card profile-rise profile-streak"
      style={riseStyle(index)}
      aria-label="Your streak of days opening Quorvel"
    >
      <div
        className={lit ? 'profile-streak__badge profile-streak__badge--lit' : 'profile-streak__badge'}
        data-lit={lit}
        data-testid="profile-flame"
      >
        {/* Keyed by the tick so every tick plays the pop from its start; none at mount. */}
        <motion.span
          key={tickArrivedAt}
          className="profile-streak__flame"
          initial={tickArrivedAt > 0 ? { scale: 0.92 } : false}
          animate={{ scale: tickArrivedAt > 0 ? [0.92, 1.08, 1] : 1 }}
          transition={{ duration: 0.6, ease: EASE_OUT_CUBIC }}
        >
          <Flame size={26} aria-hidden="true" />
        </motion.span>
      </div>

      <div className="profile-streak__body">
        <p className="profile-caps">Days in a row</p>
        <p className="profile-streak__count">
          <span className="big-num" data-testid="profile-streak-days">
            {streak ? streak.currentDays : DASH}
          </span>
          {unit && <span className="profile-streak__unit">{unit}</span>}
        </p>
        <p className="profile-streak__line" data-testid="profile-streak-line">
          {streakLine(streak, failed)}
        </p>
        <p className="profile-streak__meta nums-tabular">
          <span>{longestText(streak)}</span>
          <span className="profile-streak__rule" aria-hidden="true" />
          <span>{lastOpenedText(streak)}</span>
        </p>
      </div>

      <button type="button" className="btn btn-primary profile-streak__start" onClick={onStartSession}>
        <Play size={15} aria-hidden="true" />
        {sessionButtonText(sessionMinutes)}
      </button>
    </section>
  );
}
