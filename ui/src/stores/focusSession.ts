// The focus session that is running: its phases, pauses and the focus_sessions rows that
// record it. Every phase inserts its row at start; stop completes the current one.

import { create } from 'zustand';

import { completeFocusSession, insertFocusSession, touchFocusProfile } from '../api';

export type FocusPhase = 'focus' | 'break';

/** What a profile run needs of a focus profile (a full `FocusProfile` fits). */
export interface FocusProfileStart {
  id: number;
  mode: string;
  duration_minutes: number;
  break_minutes: number;
  cycles: number;
}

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
  /** Row of the current phase, once its insertion has answered. */
  sessionId: number | null;
  sessionType: string;
  /** null for a plain session. */
  phase: FocusPhase | null;
  currentCycle: number;
  /** 0 = no end. */
  totalCycles: number;
  profileId: number | null;
  breakSeconds: number;
  focusSeconds: number;
}

export interface FocusSessionState extends FocusSessionFields {
  start(durationSeconds: number, sessionType?: string): void;
  startWithProfile(profile: FocusProfileStart): void;
  startBreak(): void;
  startNextFocus(): void;
  /** Settles once the row of the session is known; the row write itself is not awaited. */
  stop(completed: boolean): Promise<void>;
  pause(): void;
  resume(): void;
  extend(seconds: number): void;
}

type TimeFields = Pick<FocusSessionFields, 'startedAt' | 'pausedAt' | 'pausedTotalMs'>;

/** Whole seconds of the current phase, pauses excluded (a running pause counts up to its start). */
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

// The most recent row insertion; yields the new row's id (null when there is none).
let pendingInsert: Promise<number | null> | null = null;

const iso = (ms: number) => new Date(ms).toISOString();

function profileSessionType(mode: string): string {
  if (mode === 'classic') return 'Pomodoro';
  if (mode === 'deep') return 'Deep work';
  return 'Custom';
}

function modeForSessionType(sessionType: string): string {
  if (sessionType === 'Deep work') return 'deep';
  if (sessionType === 'Pomodoro') return 'classic';
  return 'custom';
}

/** 'start': `start` or `startWithProfile` began a session; 'stop': the running one ended. */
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

/** Inserts the open row of a phase that started at `startedAt`. */
function recordPhaseRow(
  startedAt: number,
  row: { sessionType: string; profileId: number | null; mode: string | null },
  label: string,
): void {
  const insertion: Promise<number | null> = insertFocusSession({
    startedAt: iso(startedAt),
    endedAt: null,
    durationSeconds: 0,
    sessionType: row.sessionType,
    completed: false,
    profileId: row.profileId,
    mode: row.mode,
  }).then(
    (session) => {
      const id = session?.id ?? null;
      const s = useFocusSession.getState();
      // A late answer of an earlier phase must not attach to the phase running now. The
      // pendingInsert check also covers two phases started within the same millisecond.
      if (id !== null && s.active && s.startedAt === startedAt && pendingInsert === insertion) {
        useFocusSession.setState({ sessionId: id });
      }
      return id;
    },
    (error: unknown) => {
      if (pendingInsert === insertion) pendingInsert = null;
      console.error(`[focus] failed to insert ${label}:`, error);
      return null;
    },
  );
  pendingInsert = insertion;
}

const CLEARED = {
  active: false,
  startedAt: null,
  pausedAt: null,
  pausedTotalMs: 0,
  durationSeconds: 0,
  sessionId: null,
} as const;

export const useFocusSession = create<FocusSessionState>()((set, get) => ({
  ...CLEARED,
  sessionType: 'Pomodoro',
  phase: null,
  currentCycle: 0,
  totalCycles: 0,
  profileId: null,
  breakSeconds: 0,
  focusSeconds: 0,

  start(durationSeconds, sessionType = 'Pomodoro') {
    const now = Date.now();
    set({
      active: true,
      startedAt: now,
      pausedAt: null,
      pausedTotalMs: 0,
      durationSeconds,
      sessionId: null,
      sessionType,
      phase: null,
      currentCycle: 0,
      totalCycles: 0,
      profileId: null,
      breakSeconds: 0,
    });
    announce('start');
    recordPhaseRow(now, { sessionType, profileId: null, mode: null }, 'session row');
  },

  startWithProfile(profile) {
    const now = Date.now();
    const length = Math.max(1, profile.duration_minutes) * 60;
    const sessionType = profileSessionType(profile.mode);
    set({
      active: true,
      startedAt: now,
      pausedAt: null,
      pausedTotalMs: 0,
      durationSeconds: length,
      sessionId: null,
      sessionType,
      phase: 'focus',
      currentCycle: 1,
      totalCycles: Math.max(0, profile.cycles),
      profileId: profile.id,
      breakSeconds: Math.max(0, profile.break_minutes) * 60,
      focusSeconds: length,
    });
    announce('start');
    recordPhaseRow(now, { sessionType, profileId: profile.id, mode: profile.mode }, 'profile session');
  },

  startBreak() {
    const s = get();
    if (!s.active || s.profileId === null || !(s.breakSeconds > 0) || s.phase === 'break') return;
    const now = Date.now();
    set({
      startedAt: now,
      pausedAt: null,
      pausedTotalMs: 0,
      durationSeconds: s.breakSeconds,
      sessionId: null,
      phase: 'break',
    });
    recordPhaseRow(now, { sessionType: 'Break', profileId: s.profileId, mode: 'break' }, 'break session');
  },

  startNextFocus() {
    const s = get();
    if (!s.profileId || !(s.focusSeconds > 0)) return;
    const nextCycle = s.currentCycle + 1;
    if (s.totalCycles > 0 && nextCycle > s.totalCycles) {
      void get().stop(true);
      return;
    }
    const now = Date.now();
    set({
      active: true,
      startedAt: now,
      pausedAt: null,
      pausedTotalMs: 0,
      durationSeconds: s.focusSeconds,
      sessionId: null,
      phase: 'focus',
      currentCycle: nextCycle,
    });
    recordPhaseRow(
      now,
      { sessionType: s.sessionType, profileId: s.profileId, mode: modeForSessionType(s.sessionType) },
      'next focus',
    );
  },

  async stop(completed) {
    const s = get();
    if (!s.active || s.startedAt === null) {
      pendingInsert = null;
      set(CLEARED);
      return;
    }

    const endedMs = Date.now();
    let durationSeconds = elapsedSeconds(s, endedMs);
    // A screen left open long after the timer ran out must not record hours.
    if (s.durationSeconds > 0) durationSeconds = Math.min(durationSeconds, s.durationSeconds);
    const { sessionId, phase, profileId, startedAt, sessionType } = s;
    set(CLEARED);
    // Now, not after the wait below: a session started meanwhile switches it on again.
    announce('stop');

    let id = sessionId;
    const pending = pendingInsert;
    if (id === null && pending) id = await pending;
    // A session started while we waited owns the pending insertion now; leave it be.
    if (pendingInsert === pending) pendingInsert = null;

    if (profileId !== null && phase !== 'break') {
      touchFocusProfile(profileId).catch((error: unknown) => console.error('[focus] touch profile failed:', error));
    }

    const endedAt = iso(endedMs);
    if (id !== null) {
      completeFocusSession({ id, endedAt, durationSeconds, completed }).catch((error: unknown) =>
        console.error('[focus] failed to complete session row:', error),
      );
      return;
    }
    // No row for this phase: write a finished one. Completing it as well clears the
    // backend's "focus active" mark that every insertion sets.
    insertFocusSession({ startedAt: iso(startedAt), endedAt, durationSeconds, sessionType, completed })
      .then((row) => {
        if (row) return completeFocusSession({ id: row.id, endedAt, durationSeconds, completed });
        return null;
      })
      .catch((error: unknown) => console.error('[focus] failed to backfill session row:', error));
  },

  pause() {
    const s = get();
    if (!s.active || s.pausedAt !== null) return;
    set({ pausedAt: Date.now() });
  },

  resume() {
    const s = get();
    if (!s.active || s.pausedAt === null) return;
    set({ pausedTotalMs: s.pausedTotalMs + (Date.now() - s.pausedAt), pausedAt: null });
  },

  extend(seconds) {
    const s = get();
    if (!s.active || s.startedAt === null) return;
    if (typeof seconds !== 'number' || !Number.isFinite(seconds) || seconds <= 0) return;
    // While paused the elapsed time stands still, so the added seconds show as remaining time.
    set({ durationSeconds: s.durationSeconds + seconds });
  },
}));
