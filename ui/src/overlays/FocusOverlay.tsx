// A plain full-window countdown while a session runs: label, time left and the basic controls.

import { useEffect, useRef, useState } from 'react';
import { Pause, Play, Plus, Square } from 'lucide-react';

import { useFocusTrap } from '../hooks/useFocusTrap';
import { remainingSeconds, useFocusSession } from '../stores/focusSession';

import './FocusOverlay.css';

const EXTEND_SECONDS = 300;

function mmss(totalSeconds: number): string {
  const s = Math.max(0, Math.floor(totalSeconds));
  const pad = (n: number) => String(n).padStart(2, '0');
  return `${pad(Math.floor(s / 60))}:${pad(s % 60)}`;
}

export function FocusOverlay() {
  const session = useFocusSession();
  const [now, setNow] = useState(() => Date.now());
  const trapRef = useFocusTrap<HTMLDivElement>(session.active);

  useEffect(() => {
    const timer = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(timer);
  }, []);

  const paused = session.pausedAt != null;
  // A pause or resume shows the right time at once, not at the next tick.
  useEffect(() => setNow(Date.now()), [paused]);
  const remaining = Math.max(0, remainingSeconds(session, now));

  // Ends the phase once when its time runs out; a new start gives a new phase.
  const finishedStart = useRef<number | null>(null);
  useEffect(() => {
    if (!session.active || session.startedAt == null || paused || remaining > 0) return;
    if (finishedStart.current === session.startedAt) return;
    finishedStart.current = session.startedAt;
    void useFocusSession.getState().stop(true);
  }, [session.active, session.startedAt, paused, remaining]);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      // A dialog above the overlay claims Escape for itself first.
      if (e.key !== 'Escape' || e.defaultPrevented) return;
      e.preventDefault();
      void useFocusSession.getState().stop(false);
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);

  if (!session.active || session.startedAt == null) return null;

  const { pause, resume, extend, stop } = session;

  return (
    <div className="focus-overlay" role="dialog" aria-modal="true" aria-label="Focus session" ref={trapRef}>
      <p className="focus-overlay__label">{paused ? `Paused · ${session.sessionType}` : session.sessionType}</p>
      <p className="focus-overlay__time nums-tabular" role="timer" aria-live="off">
        {mmss(remaining)}
      </p>
      <div className="focus-overlay__controls">
        <button type="button" className="btn btn-ghost focus-overlay__btn" onClick={paused ? resume : pause}>
          {paused ? <Play size={16} aria-hidden="true" /> : <Pause size={16} aria-hidden="true" />}
          {paused ? 'Resume' : 'Pause'}
        </button>
        <button
          type="button"
          className="btn btn-ghost focus-overlay__btn focus-overlay__btn--extend"
          onClick={() => extend(EXTEND_SECONDS)}
        >
          <Plus size={16} aria-hidden="true" />
          +5 min
        </button>
        <button type="button" className="btn btn-ghost focus-overlay__btn" onClick={() => void stop(false)}>
          <Square size={14} aria-hidden="true" />
          Stop
        </button>
      </div>
    </div>
  );
}
