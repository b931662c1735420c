// The full-window focus screen: countdown ring, phase label, a line of encouragement and the
// session controls. It drives the session only through the store's actions and shows what the
// backend answered: the countdown is drawn from the phase's end, the phases move when the
// backend says so, and ending a phase younger than two minutes (by the backend's count) asks first.

import { useCallback, useEffect, useId, useLayoutEffect, useRef, useState, type ReactNode } from 'react';
import { useShallow } from 'zustand/react/shallow';
import { ArrowRight, BellOff, Coffee, Lock, Pause, Play, Plus, Sparkles, X } from 'lucide-react';

import { lockEndText } from '../lib/lockEndText';
import { DialogLayer } from '../components/DialogLayer';
import { EASE_OUT_CUBIC, layerMotion } from '../components/layerMotion';
import { useDnd } from '../stores/dnd';
import { useToasts } from '../stores/toasts';
import { getDefaultFocusMinutes } from '../stores/focusPresets';
import { elapsedSeconds, lockInForce, remainingSeconds, useFocusSession } from '../stores/focusSession';

import './FocusOverlay.css';

/** Ending a session younger than this asks first. */
const SHORT_SESSION_MS = 120_000;
const EXTEND_SECONDS = 300;
const TICK_RUNNING_MS = 500;
const TICK_PAUSED_MS = 2000;
/** A profile's run leaves its completion screen by itself after this; a plain one waits. */
const PROFILE_DONE_LEAVE_MS = 1200;

const LINE_RUNNING = 'The successful warrior is the average person, with laser-like focus.';
const LINE_PAUSED = 'Breathe. The timer waits for you.';
const LINE_COMPLETE = 'Session complete. Take a moment before you dive back in.';

const LOCKED_LINE_STYLE = { display: 'inline-flex', alignItems: 'center', gap: 6, margin: 0 } as const;

const RING_RADIUS = 46;
const RING_CIRCUMFERENCE = 2 * Math.PI * RING_RADIUS;

// Each new line fades in.
const LINE_MOTION = layerMotion(
  { initial: { opacity: 0 }, animate: { opacity: 0.78 }, transition: { duration: 0.5, ease: EASE_OUT_CUBIC } },
  false,
);

const pad2 = (n: number) => String(n).padStart(2, '0');

function isTypingTarget(target: EventTarget | null): boolean {
  if (target instanceof HTMLInputElement || target instanceof HTMLTextAreaElement) return true;
  if (!(target instanceof HTMLElement)) return false;
  // jsdom lacks isContentEditable; the attribute check covers it there.
  return target.isContentEditable || target.closest('[contenteditable]:not([contenteditable="false"])') !== null;
}

export function FocusOverlay() {
  const session = useFocusSession(
    useShallow((s) => ({
      startedAt: s.startedAt,
      pausedAt: s.pausedAt,
      pausedTotalMs: s.pausedTotalMs,
      durationSeconds: s.durationSeconds,
      sessionType: s.sessionType,
      phase: s.phase,
      currentCycle: s.currentCycle,
      totalCycles: s.totalCycles,
      profileId: s.profileId,
      breakSeconds: s.breakSeconds,
      locked: s.locked,
      lockedUntil: s.lockedUntil,
    })),
  );
  const dndOn = useDnd((s) => s.enabled === true);
  const refusal = useFocusSession((s) => s.refusal);
  const complete = useFocusSession((s) => s.finished !== null);
  const { startedAt, pausedAt, phase, profileId } = session;
  const paused = pausedAt !== null;

  const [now, setNow] = useState(() => Date.now());
  const [quickOpen, setQuickOpen] = useState(false);

  const backRef = useRef<HTMLButtonElement | null>(null);

  // Paused, the countdown stands still, so a slow tick is enough.
  useEffect(() => {
    if (complete) return;
    const timer = setInterval(() => setNow(Date.now()), paused ? TICK_PAUSED_MS : TICK_RUNNING_MS);
    return () => clearInterval(timer);
  }, [paused, complete]);

  // Pause and resume show the right time in the same frame, not at the next tick.
  const lastPaused = useRef(paused);
  useLayoutEffect(() => {
    if (lastPaused.current === paused) return;
    lastPaused.current = paused;
    setNow(Date.now());
  }, [paused]);

  // A lock's refusal is the user's own promise answering: it shows even under do-not-disturb.
  useEffect(() => {
    if (refusal === null) return;
    useToasts.getState().push({ kind: 'error', title: refusal, durationMs: 6000, evenInDnd: true });
    useFocusSession.setState({ refusal: null });
  }, [refusal]);

  // Drawn only: at 00:00 the screen waits for the backend's word that the phase is over.
  const elapsed = complete ? session.durationSeconds : elapsedSeconds(session, now);
  const remaining = complete ? 0 : remainingSeconds(session, now);
  // Locked, the session can't be paused, ended or broken off early: only its end frees it.
  const locked = !complete && lockInForce(session, now);
  const progress = Math.min(1, elapsed / Math.max(1, session.durationSeconds));

  // The trap is already active when the completion appears, so its button is focused here.
  useEffect(() => {
    if (complete && !quickOpen) backRef.current?.focus();
  }, [complete, quickOpen]);

  // Only the screen goes: the backend ended the run already.
  useEffect(() => {
    if (!complete || profileId === null) return;
    const timer = setTimeout(() => {
      const s = useFocusSession.getState();
      if (s.finished !== null) void s.stop();
    }, PROFILE_DONE_LEAVE_MS);
    return () => clearTimeout(timer);
  }, [complete, profileId]);

  const ending = useRef(false);
  const end = useCallback(async () => {
    const s = useFocusSession.getState();
    if (s.finished !== null) {
      await s.stop();
      return;
    }
    if (s.view === null || ending.current || lockInForce(s)) return;
    // How long the phase ran is the backend's to say.
    ending.current = true;
    try {
      const view = await s.refresh();
      if (!view) return;
      if (view.elapsed_ms < SHORT_SESSION_MS) setQuickOpen(true);
      else await useFocusSession.getState().stop();
    } finally {
      ending.current = false;
    }
  }, []);

  const togglePause = useCallback(() => {
    const s = useFocusSession.getState();
    if (s.view === null) return;
    // A pause taken before the lock began may still be resumed.
    if (s.pausedAt === null && lockInForce(s)) return;
    if (s.pausedAt !== null) void s.resume();
    else void s.pause();
  }, []);

  // Escape comes through the dialog stack, and only while nothing is open above the overlay.
  const onEscape = useCallback(
    (e: KeyboardEvent) => {
      if (isTypingTarget(e.target)) return false;
      void end();
    },
    [end],
  );

  useEffect(() => {
    // The short-session dialog takes its answer by button only.
    if (quickOpen) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.defaultPrevented || isTypingTarget(e.target)) return;
      if (useFocusSession.getState().startedAt === null) return;
      if (e.key === 'q') {
        e.preventDefault();
        void end();
      } else if (e.code === 'Space' || e.key === 'p') {
        e.preventDefault();
        togglePause();
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [quickOpen, end, togglePause]);

  const continueAfterQuick = async () => {
    setQuickOpen(false);
    const store = useFocusSession.getState();
    await store.stop();
    await store.start(getDefaultFocusMinutes() * 60);
  };

  const endAfterQuick = () => {
    setQuickOpen(false);
    void useFocusSession.getState().stop();
  };

  const actions = useFocusSession.getState();
  const line = complete ? LINE_COMPLETE : paused ? LINE_PAUSED : LINE_RUNNING;

  return (
    <>
      <DialogLayer
        open={startedAt !== null}
        escape={onEscape}
        inert={quickOpen}
        className="focus-overlay"
        aria-label="Focus session"
        initial={{ opacity: 0 }}
        animate={{ opacity: 1 }}
        exit={{ opacity: 0 }}
        transition={{ duration: 0.4, ease: EASE_OUT_CUBIC }}
      >
        <div className="focus-ambient-gradient" aria-hidden="true" />
        <div className="focus-ambient-gradient focus-ambient-gradient--cool" aria-hidden="true" />

        <div className="focus-overlay__spacer" />
        <div className="focus-overlay__timer">
          <Eyebrow session={session} paused={paused} dndOn={dndOn} />
          <Ring progress={progress} complete={complete}>
            <div
              className="focus-overlay__time nums-tabular"
              role="timer"
              aria-label={`${pad2(Math.floor(remaining / 60))}:${pad2(remaining % 60)}`}
            >
              <span>{pad2(Math.floor(remaining / 60))}</span>
              <span
                className={`focus-overlay__colon${!paused && !complete ? ' focus-overlay__colon--live' : ''}`}
                aria-hidden="true"
              >
                :
              </span>
              <span>{pad2(remaining % 60)}</span>
            </div>
            <p className={`focus-overlay__caption${complete ? ' focus-overlay__caption--done' : ''}`}>
              {complete ? 'Complete' : `${Math.ceil(remaining / 60)} min remaining`}
            </p>
          </Ring>
        </div>

        <div className="focus-overlay__middle">
          <p key={line} className="focus-overlay__line" {...LINE_MOTION}>
            {line}
          </p>

          <div className="focus-overlay__controls">
            {complete ? (
              <button
                key="back"
                ref={backRef}
                type="button"
                className="btn btn-primary focus-overlay__btn"
                data-autofocus=""
                onClick={() => void actions.stop()}
              >
                <ArrowRight size={16} aria-hidden="true" />
                Back to dashboard
              </button>
            ) : (
              <>
                {(!locked || paused) && (
                  <button type="button" className="btn focus-overlay__btn" title="Space or p" onClick={togglePause}>
                    {paused ? <Play size={16} aria-hidden="true" /> : <Pause size={16} aria-hidden="true" />}
                    {paused ? 'Resume' : 'Pause'}
                  </button>
                )}
                <button
                  type="button"
                  className="btn focus-overlay__btn focus-overlay__btn--extend"
                  title="Add 5 minutes to this session"
                  onClick={() => void actions.extend(EXTEND_SECONDS)}
                >
                  <Plus size={16} aria-hidden="true" />
                  +5 min
                </button>
                {/* Without a break in the profile the store would ignore it. */}
                {phase === 'focus' && profileId !== null && session.breakSeconds > 0 && !locked && (
                  <button
                    type="button"
                    className="btn focus-overlay__btn"
                    title="Start the break now (don't wait for the timer)"
                    onClick={() => void actions.startBreak()}
                  >
                    <Coffee size={16} aria-hidden="true" />
                    Take a break
                  </button>
                )}
                {phase === 'break' && (
                  <button
                    type="button"
                    className="btn focus-overlay__btn"
                    title="Skip the break and start the next focus"
                    onClick={() => void actions.startNextFocus()}
                  >
                    <Play size={16} aria-hidden="true" />
                    Skip to focus
                  </button>
                )}
                {!locked && (
                  <button type="button" className="btn focus-overlay__btn" title="Esc or q" onClick={() => void end()}>
                    <X size={16} aria-hidden="true" />
                    End session
                  </button>
                )}
              </>
            )}
          </div>
          {locked && session.lockedUntil !== null && (
            <p className="focus-overlay__caption" style={LOCKED_LINE_STYLE} data-testid="focus-overlay-locked">
              <Lock size={13} aria-hidden="true" />
              Locked until {lockEndText(session.lockedUntil, now)}
            </p>
          )}
        </div>
        <div className="focus-overlay__spacer" />
      </DialogLayer>

      <QuickSessionDialog
        open={quickOpen && startedAt !== null}
        onContinue={() => void continueAfterQuick()}
        onEnd={endAfterQuick}
      />
    </>
  );
}

interface EyebrowProps {
  session: {
    sessionType: string;
    phase: 'focus' | 'break' | null;
    currentCycle: number;
    totalCycles: number;
    profileId: number | null;
  };
  paused: boolean;
  dndOn: boolean;
}

function Eyebrow({ session, paused, dndOn }: EyebrowProps) {
  const fromProfile = session.profileId !== null;
  const name = fromProfile ? session.sessionType : 'Focus session';
  const cycle = fromProfile && session.totalCycles > 1 ? ` · ${session.currentCycle}/${session.totalCycles}` : '';
  const label = session.phase === 'break' ? `Break${cycle}` : paused ? `Paused · ${name}${cycle}` : `${name}${cycle}`;

  return (
    <div className="focus-overlay__eyebrow">
      <span className="focus-overlay__hair" aria-hidden="true" />
      <span
        className={`focus-overlay__dot${paused ? '' : ' focus-overlay__dot--live'}`}
        data-testid="focus-overlay-dot"
        aria-hidden="true"
      />
      <span className="focus-overlay__label" data-testid="focus-overlay-label">
        {label}
      </span>
      {dndOn && (
        <span className="focus-overlay__dnd" role="img" title="Notifications muted" aria-label="Notifications muted">
          <BellOff size={10} aria-hidden="true" />
        </span>
      )}
      <span className="focus-overlay__hair" aria-hidden="true" />
    </div>
  );
}

function Ring({ progress, complete, children }: { progress: number; complete: boolean; children: ReactNode }) {
  const tone = complete ? ' focus-overlay__arc--done' : progress >= 0.75 ? ' focus-overlay__arc--late' : '';
  return (
    // Done, the ring pops once (the style sheet's animation).
    <div className={`focus-overlay__ring${complete ? ' focus-overlay__ring--done' : ''}`}>
      <svg className="focus-overlay__ring-svg" viewBox="0 0 100 100" aria-hidden="true">
        <circle className="focus-overlay__track" cx="50" cy="50" r={RING_RADIUS} />
        <circle
          className={`focus-overlay__arc${tone}`}
          cx="50"
          cy="50"
          r={RING_RADIUS}
          style={{ strokeDasharray: RING_CIRCUMFERENCE, strokeDashoffset: RING_CIRCUMFERENCE * (1 - progress) }}
        />
      </svg>
      <div className="focus-overlay__ring-content">{children}</div>
    </div>
  );
}

interface QuickSessionDialogProps {
  open: boolean;
  onContinue: () => void;
  onEnd: () => void;
}

function QuickSessionDialog({ open, onContinue, onEnd }: QuickSessionDialogProps) {
  const titleId = useId();
  const textId = useId();

  return (
    <DialogLayer
      open={open}
      onClose={onEnd}
      // Answered by a button only: a stray Escape must neither end the session nor keep it.
      escape="nothing"
      backdrop={{
        press: 'close',
        className: 'focus-quick',
        'data-testid': 'focus-quick-backdrop',
        decor: <div className="focus-quick__halo" aria-hidden="true" />,
        initial: { opacity: 0 },
        animate: { opacity: 1 },
        exit: { opacity: 0 },
        transition: { duration: 0.2, ease: EASE_OUT_CUBIC },
      }}
      className="focus-quick__card"
      aria-labelledby={titleId}
      aria-describedby={textId}
      initial={{ opacity: 0, y: 8, scale: 0.98 }}
      animate={{ opacity: 1, y: 0, scale: 1 }}
      exit={{ opacity: 0, y: 4, scale: 0.99 }}
      transition={{ duration: 0.25, ease: EASE_OUT_CUBIC }}
    >
      <div className="focus-quick__icon" aria-hidden="true">
        <Sparkles size={20} />
      </div>
      <h2 id={titleId} className="focus-quick__title">
        That was quick.
      </h2>
      <p id={textId} className="focus-quick__text">
        Less than two minutes — give it another go when you're ready.
      </p>
      <div className="focus-quick__actions">
        <button type="button" className="btn btn-primary focus-quick__continue" data-autofocus="" onClick={onContinue}>
          Continue
        </button>
        <button type="button" className="focus-quick__end focus-ring" onClick={onEnd}>
          End it
        </button>
      </div>
    </DialogLayer>
  );
}
