// The focus session that is running: its phases, pauses and the focus_sessions rows that
// record it. Every phase inserts its row at start; stop completes the current one.
// A profile run is also held by the backend, which applies its blocks and its lock: every
// edge is told to it, and a locked session changes only once the backend has agreed.

import { create } from 'zustand';

import {
  apiErrorToMessage,
  completeFocusSession,
  endFocusBlock,
  extendFocusBlock,
  focusBlockPhase,
  getFocusBlock,
  pauseFocusBlock,
  resumeFocusBlock,
  startFocusBlock,
  type FocusBlockView,
  insertFocusSession,
  listFocusProfiles,
  touchFocusProfile,
} from '../api';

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
  /** The backend holds this run locked until `lockedUntil` (ms since the epoch). */
  locked: boolean;
  lockedUntil: number | null;
  /** Why the backend refused the last edge, until the focus screen has shown it. */
  refusal: string | null;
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
  /** At boot: takes over the run the backend holds, if any and none runs here. */
  hydrate(): Promise<void>;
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

/** The lock holds now: Pause, End session and an early break are refused until it ends. */
export function lockInForce(
  state: Pick<FocusSessionFields, 'locked' | 'lockedUntil'>,
  nowMs: number = Date.now(),
): boolean {
  return state.locked && state.lockedUntil !== null && nowMs < state.lockedUntil;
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

/** The focus screen shows it and clears it (the toasts depend on this store already). */
function surfaceRefusal(error: unknown): void {
  useFocusSession.setState({ refusal: apiErrorToMessage(error) });
}

/** The run as the backend holds it, in the store's fields. */
function fieldsFromView(view: FocusBlockView): Partial<FocusSessionFields> {
  return {
    active: true,
    startedAt: view.phase_started_ms,
    pausedAt: view.paused_at_ms,
    pausedTotalMs: view.paused_total_ms,
    durationSeconds: view.phase_seconds,
    phase: view.phase,
    currentCycle: view.cycle,
    totalCycles: view.cycles,
    profileId: view.profile_id,
    breakSeconds: view.break_seconds,
    focusSeconds: view.focus_seconds,
    locked: view.locked,
    lockedUntil: view.locked_until_ms,
  };
}

/** After an unexpected refusal the backend's copy wins. */
function resync(): void {
  getFocusBlock().then(
    (view) => {
      if (view && useFocusSession.getState().profileId === view.profile_id) {
        useFocusSession.setState(fieldsFromView(view));
      }
    },
    (error: unknown) => console.error('[focus] failed to read the focus block:', error),
  );
}

/**
 * Tells the backend of an edge of a profile run. Unlocked, the page moves at once and the
 * call follows; locked, it moves only when the backend agrees, and a refusal leaves it be.
 * Answers whether the edge was applied.
 */
async function runEdge(call: () => Promise<unknown>, apply: () => void): Promise<boolean> {
  const s = useFocusSession.getState();
  if (s.profileId === null) {
    apply();
    return true;
  }
  if (!lockInForce(s)) {
    apply();
    call().catch((error: unknown) => {
      surfaceRefusal(error);
      resync();
    });
    return true;
  }
  try {
    await call();
  } catch (error) {
    surfaceRefusal(error);
    return false;
  }
  apply();
  return true;
}

const CLEARED = {
  active: false,
  startedAt: null,
  pausedAt: null,
  pausedTotalMs: 0,
  durationSeconds: 0,
  sessionId: null,
  locked: false,
  lockedUntil: null,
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
  refusal: null,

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
      locked: false,
      lockedUntil: null,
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
      locked: false,
      lockedUntil: null,
    });
    announce('start');
    recordPhaseRow(now, { sessionType, profileId: profile.id, mode: profile.mode }, 'profile session');
    const ours = () => {
      const s = get();
      return s.active && s.profileId === profile.id && s.startedAt === now;
    };
    startFocusBlock(profile.id, now).then(
      (view) => {
        if (view && ours()) set({ locked: view.locked, lockedUntil: view.locked_until_ms });
      },
      (error: unknown) => {
        // Refused (another locked run holds, or a lock without an end): this one does not run.
        surfaceRefusal(error);
        if (!ours()) return;
        // Nothing of it is held by the backend, so the stop has nothing to tell it.
        set({ profileId: null });
        void get().stop(false);
        void get().hydrate();
      },
    );
  },

  startBreak() {
    const s = get();
    if (!s.active || s.profileId === null || !(s.breakSeconds > 0) || s.phase === 'break') return;
    const now = Date.now();
    const { startedAt, currentCycle, profileId, breakSeconds } = s;
    void runEdge(
      () => focusBlockPhase('break', currentCycle, now),
      () => {
        // A locked break waits for the answer; the run must still be in the same phase then.
        if (get().startedAt !== startedAt || get().phase === 'break') return;
        set({
          startedAt: now,
          pausedAt: null,
          pausedTotalMs: 0,
          durationSeconds: breakSeconds,
          sessionId: null,
          phase: 'break',
        });
        recordPhaseRow(now, { sessionType: 'Break', profileId, mode: 'break' }, 'break session');
      },
    );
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
    const { startedAt, sessionType, profileId, focusSeconds } = s;
    void runEdge(
      () => focusBlockPhase('focus', nextCycle, now),
      () => {
        if (get().startedAt !== startedAt) return;
        set({
          active: true,
          startedAt: now,
          pausedAt: null,
          pausedTotalMs: 0,
          durationSeconds: focusSeconds,
          sessionId: null,
          phase: 'focus',
          currentCycle: nextCycle,
        });
        recordPhaseRow(
          now,
          { sessionType, profileId, mode: modeForSessionType(sessionType) },
          'next focus',
        );
      },
    );
  },

  async stop(completed) {
    let s = get();
    if (!s.active || s.startedAt === null) {
      pendingInsert = null;
      set(CLEARED);
      return;
    }

    if (s.profileId !== null && lockInForce(s)) {
      try {
        await endFocusBlock();
      } catch (error) {
        surfaceRefusal(error);
        return;
      }
      // While the backend answered, the run may have been stopped already.
      const after = get();
      if (!after.active || after.startedAt !== s.startedAt) return;
      s = after;
    } else if (s.profileId !== null) {
      endFocusBlock().catch((error: unknown) => {
        // A lock the page did not know of: the backend's run comes back on screen.
        surfaceRefusal(error);
        void get().hydrate();
      });
    }

    const endedMs = Date.now();
    let durationSeconds = elapsedSeconds(s, endedMs);
    // A screen left open long after the timer ran out must not record hours.
    if (s.durationSeconds > 0) durationSeconds = Math.min(durationSeconds, s.durationSeconds);
    const { sessionId, phase, profileId, sessionType } = s;
    const startedAt: number = s.startedAt ?? endedMs;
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
    const at = Date.now();
    void runEdge(
      () => pauseFocusBlock(at),
      () => {
        if (get().active && get().pausedAt === null) set({ pausedAt: at });
      },
    );
  },

  resume() {
    const s = get();
    if (!s.active || s.pausedAt === null) return;
    const at = Date.now();
    void runEdge(
      () => resumeFocusBlock(at),
      () => {
        const now = get();
        if (now.active && now.pausedAt !== null) {
          set({ pausedTotalMs: now.pausedTotalMs + (at - now.pausedAt), pausedAt: null });
        }
      },
    );
  },

  extend(seconds) {
    const s = get();
    if (!s.active || s.startedAt === null) return;
    if (typeof seconds !== 'number' || !Number.isFinite(seconds) || seconds <= 0) return;
    // While paused the elapsed time stands still, so the added seconds show as remaining time.
    set({ durationSeconds: s.durationSeconds + seconds });
    if (s.profileId !== null) {
      extendFocusBlock(seconds).catch((error: unknown) => console.error('[focus] failed to extend the focus block:', error));
    }
  },

  async hydrate() {
    let view: FocusBlockView | null;
    try {
      view = await getFocusBlock();
    } catch (error) {
      console.error('[focus] failed to read the focus block:', error);
      return;
    }
    if (!view || get().active) return;
    // The row kind follows the profile's mode; a profile that cannot be read runs as custom.
    const profiles = await listFocusProfiles().catch(() => null);
    const mode = profiles?.find((p) => p.id === view.profile_id)?.mode ?? 'custom';
    if (get().active) return;
    set({ ...CLEARED, ...fieldsFromView(view), sessionType: profileSessionType(mode) });
    announce('start');
  },
}));
