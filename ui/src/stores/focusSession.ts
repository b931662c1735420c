// The focus session that is running, as the backend holds it. The backend's clock alone moves
// it and writes its focus_sessions rows: the page asks for each change and shows the answer,
// and hears of a phase's end as `settings` news (the session is stored there), reading the
// session once per piece of news. No timer here decides anything.

import { create } from 'zustand';

import {
  apiErrorToMessage,
  endFocusBlock,
  extendFocusBlock,
  focusBlockPhase,
  getFocusBlock,
  pauseFocusBlock,
  resumeFocusBlock,
  startFocusBlock,
  startFocusTimer,
  type FocusBlockView,
} from '../api';
import { followDataChanges } from '../hooks/dataChanges';

export type FocusPhase = 'focus' | 'break';

/** What a profile run needs of a focus profile (a full `FocusProfile` fits). */
export interface FocusProfileStart {
  id: number;
  mode: string;
  duration_minutes: number;
  break_minutes: number;
  cycles: number;
}

/** The shown session in the shape its readers take; all of it follows from `view` or `finished`. */
export interface FocusSessionFields {
  active: boolean;
  /** Start of the current phase, ms since the epoch. */
  startedAt: number | null;
  /** When the current pause began; null while running. */
  pausedAt: number | null;
  /** Time spent in earlier pauses of the current phase. */
  pausedTotalMs: number;
  /** Planned length of the current phase. */
  durationSeconds: number;
  sessionType: string;
  /** null for a plain timer. */
  phase: FocusPhase | null;
  currentCycle: number;
  /** 0 = no end. */
  totalCycles: number;
  profileId: number | null;
  breakSeconds: number;
  focusSeconds: number;
  /** The run is locked until `lockedUntil` (ms since the epoch). */
  locked: boolean;
  lockedUntil: number | null;
}

export interface FocusSessionState extends FocusSessionFields {
  /** The running session as the backend last answered it. */
  view: FocusBlockView | null;
  /** A run that ended on the backend's clock, shown as complete until the user leaves it. */
  finished: FocusBlockView | null;
  /** Why the backend refused the last ask, until the focus screen has shown it. */
  refusal: string | null;
  start(durationSeconds: number, sessionType?: string): Promise<void>;
  startWithProfile(profile: FocusProfileStart): Promise<void>;
  startBreak(): Promise<void>;
  startNextFocus(): Promise<void>;
  /** Ends the running session, or leaves the completion screen of one that ended. */
  stop(): Promise<void>;
  pause(): Promise<void>;
  resume(): Promise<void>;
  extend(seconds: number): Promise<void>;
  /** Reads the session again and shows it; answers what the backend said (undefined: no answer). */
  refresh(): Promise<FocusBlockView | null | undefined>;
  /** At boot: takes over the run the backend holds, if any and none is shown. */
  hydrate(): Promise<void>;
}

type TimeFields = Pick<FocusSessionFields, 'startedAt' | 'pausedAt' | 'pausedTotalMs'>;

/** Whole seconds of the current phase, pauses excluded, for the countdown's display. */
export function elapsedSeconds(state: TimeFields, nowMs: number = Date.now()): number {
  if (state.startedAt === null) return 0;
  const until = state.pausedAt ?? nowMs;
  return Math.max(0, Math.floor((until - state.startedAt - state.pausedTotalMs) / 1000));
}

export function remainingSeconds(
  state: TimeFields & Pick<FocusSessionFields, 'durationSeconds'>,
  nowMs: number = Date.now(),
): number {
  return Math.max(0, state.durationSeconds - elapsedSeconds(state, nowMs));
}

/** The lock holds now: the focus screen offers no Pause, End session or early break. */
export function lockInForce(
  state: Pick<FocusSessionFields, 'locked' | 'lockedUntil'>,
  nowMs: number = Date.now(),
): boolean {
  return state.locked && state.lockedUntil !== null && nowMs < state.lockedUntil;
}

/** 'start': a session came to be shown; 'stop': the shown one is gone. */
export type SessionEdge = 'start' | 'stop';
type SessionEdgeListener = (edge: SessionEdge, session: FocusSessionState) => void;

const edgeListeners = new Set<SessionEdgeListener>();

/** Do-not-disturb hangs focus assist on these; the session itself knows nothing of it. */
export function subscribeSessionEdges(listener: SessionEdgeListener): () => void {
  edgeListeners.add(listener);
  return () => edgeListeners.delete(listener);
}

function announce(edge: SessionEdge): void {
  const session = useFocusSession.getState();
  for (const listener of edgeListeners) listener(edge, session);
}

const NONE: FocusSessionFields = {
  active: false,
  startedAt: null,
  pausedAt: null,
  pausedTotalMs: 0,
  durationSeconds: 0,
  sessionType: 'Pomodoro',
  phase: null,
  currentCycle: 0,
  totalCycles: 0,
  profileId: null,
  breakSeconds: 0,
  focusSeconds: 0,
  locked: false,
  lockedUntil: null,
};

function fieldsOf(view: FocusBlockView | null): FocusSessionFields {
  if (view === null) return NONE;
  const plain = view.profile_id === null;
  return {
    active: true,
    startedAt: view.phase_started_ms,
    pausedAt: view.paused_at_ms,
    pausedTotalMs: view.paused_total_ms,
    durationSeconds: view.phase_seconds,
    sessionType: view.session_type,
    phase: plain ? null : view.phase,
    currentCycle: plain ? 0 : view.cycle,
    totalCycles: plain ? 0 : view.cycles,
    profileId: view.profile_id,
    breakSeconds: view.break_seconds,
    focusSeconds: view.focus_seconds,
    locked: view.locked,
    lockedUntil: view.locked_until_ms,
  };
}

// Asks go one at a time on the backend and each answer is the session after it: the latest
// ask's answer wins. A read answered while an ask is out, or sent before the latest ask's
// answer, may say what that ask changed already and is not shown.
let nextTicket = 0;
let lastAsk = 0;
let asking = 0;
let stopFollowing: (() => void) | null = null;

function follow(on: boolean): void {
  if (on && stopFollowing === null) {
    stopFollowing = followDataChanges((news) => {
      if (news.everything || news.kinds.includes('settings')) void useFocusSession.getState().refresh();
    });
  } else if (!on && stopFollowing !== null) {
    stopFollowing();
    stopFollowing = null;
  }
}

/**
 * Shows `view` as the session. A run gone without the page asking for its end ended on the
 * backend's clock: it stays on the completion screen.
 */
function show(view: FocusBlockView | null, askedEnd = false): void {
  const s = useFocusSession.getState();
  const before = s.view ?? s.finished;
  const finished = view === null && !askedEnd ? before : null;
  const shown = view ?? finished;
  useFocusSession.setState({ view, finished, ...fieldsOf(shown) });
  follow(view !== null);
  if (before === null && shown !== null) announce('start');
  else if (before !== null && shown === null) announce('stop');
}

/** Asks the backend for a change and shows its answer; a refusal is shown and the backend's copy wins. */
async function ask(call: () => Promise<FocusBlockView | null>, askedEnd = false): Promise<void> {
  const ticket = ++nextTicket;
  asking += 1;
  let view: FocusBlockView | null;
  try {
    view = await call();
  } catch (error) {
    asking -= 1;
    lastAsk = Math.max(lastAsk, ticket);
    useFocusSession.setState({ refusal: apiErrorToMessage(error) });
    await useFocusSession.getState().refresh();
    return;
  }
  asking -= 1;
  if (ticket < lastAsk) return;
  lastAsk = ticket;
  show(view, askedEnd);
}

/** Reads the session; `shown` says whether no ask may have changed it since. */
async function read(): Promise<{ view: FocusBlockView | null; shown: boolean } | undefined> {
  const ticket = ++nextTicket;
  try {
    const view = await getFocusBlock();
    return { view, shown: asking === 0 && lastAsk < ticket };
  } catch (error) {
    console.error('[focus] failed to read the focus session:', error);
    return undefined;
  }
}

export const useFocusSession = create<FocusSessionState>()((_set, get) => ({
  ...NONE,
  view: null,
  finished: null,
  refusal: null,

  start(durationSeconds, sessionType = 'Pomodoro') {
    return ask(() => startFocusTimer(durationSeconds, sessionType));
  },

  startWithProfile(profile) {
    return ask(() => startFocusBlock(profile.id));
  },

  async startBreak() {
    const { view } = get();
    if (view === null || view.phase !== 'focus' || !(view.break_seconds > 0)) return;
    await ask(() => focusBlockPhase('break', view.cycle));
  },

  async startNextFocus() {
    const { view } = get();
    if (view === null || view.phase !== 'break') return;
    // The last break leads nowhere: skipping it ends the run.
    if (view.cycles > 0 && view.cycle + 1 > view.cycles) {
      await get().stop();
      return;
    }
    await ask(() => focusBlockPhase('focus', view.cycle + 1));
  },

  async stop() {
    const s = get();
    if (s.view === null) {
      if (s.finished !== null) show(null, true);
      return;
    }
    await ask(endFocusBlock, true);
  },

  async pause() {
    const { view } = get();
    if (view === null || view.paused_at_ms !== null) return;
    await ask(pauseFocusBlock);
  },

  async resume() {
    const { view } = get();
    if (view === null || view.paused_at_ms === null) return;
    await ask(resumeFocusBlock);
  },

  async extend(seconds) {
    if (get().view === null) return;
    if (typeof seconds !== 'number' || !Number.isFinite(seconds) || seconds <= 0) return;
    await ask(() => extendFocusBlock(seconds));
  },

  async refresh() {
    const answer = await read();
    if (answer === undefined) return undefined;
    if (answer.shown) show(answer.view);
    return answer.view;
  },

  async hydrate() {
    const answer = await read();
    if (answer === undefined || answer.view === null || !answer.shown || get().active) return;
    show(answer.view);
  },
}));
