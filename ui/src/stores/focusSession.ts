// The focus session that is running: its phases, pauses and the focus_sessions rows that
// record it. Every phase inserts its row at start; stop completes the current one.
// A profile run with blocks or a lock is held by the backend, whose clock alone moves it:
// the page asks for each change and shows the session as the backend answers it.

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
  /** The backend holds this run: its phases and pauses are the backend's. */
  held: boolean;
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

// Bumped by every start, so a late answer to an earlier one is dropped.
let startToken = 0;
// While the backend ends the held run, a read's answer must not bring a phase back.
let stopping = false;

/** The run as the backend holds it, in the store's fields. */
function fieldsFromView(view: FocusBlockView): Partial<FocusSessionFields> {
  return {
    active: true,
    held: true,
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

/**
 * Shows the held run as the backend answered it. A phase that started since gets its row,
 * dated by the backend; a run the backend no longer holds has ended with its plan.
 */
function adopt(view: FocusBlockView | null): void {
  const s = useFocusSession.getState();
  if (!s.active || !s.held) return;
  if (view === null) {
    void s.stop(true);
    return;
  }
  if (stopping || view.profile_id !== s.profileId) return;
  const newPhase =
    view.phase_started_ms !== s.startedAt || view.phase !== s.phase || view.cycle !== s.currentCycle;
  useFocusSession.setState(newPhase ? { ...fieldsFromView(view), sessionId: null } : fieldsFromView(view));
  if (!newPhase) return;
  const row =
    view.phase === 'break'
      ? { sessionType: 'Break', profileId: view.profile_id, mode: 'break' }
      : { sessionType: s.sessionType, profileId: view.profile_id, mode: modeForSessionType(s.sessionType) };
  recordPhaseRow(view.phase_started_ms, row, view.phase === 'break' ? 'break session' : 'next focus');
}

/** Asks the backend for a change to the held run; a refusal is shown and the backend's copy wins. */
async function ask(call: () => Promise<FocusBlockView | null>): Promise<void> {
  let view: FocusBlockView | null;
  try {
    view = await call();
  } catch (error) {
    surfaceRefusal(error);
    resync();
    return;
  }
  adopt(view);
}

// A phase's end is the backend's to take: the page reads what it did, and reads again
// while the backend's clock has not yet reached it.
const FOLLOW_RETRY_MS = 1000;
let followTimer: ReturnType<typeof setTimeout> | null = null;

function follow(): void {
  if (followTimer !== null) clearTimeout(followTimer);
  followTimer = null;
  const again = () => {
    const s = useFocusSession.getState();
    if (s.active && s.held && s.pausedAt === null && remainingSeconds(s) === 0) {
      followTimer = setTimeout(follow, FOLLOW_RETRY_MS);
    }
  };
  getFocusBlock().then(
    (view) => {
      adopt(view);
      again();
    },
    (error: unknown) => {
      console.error('[focus] failed to read the focus block:', error);
      again();
    },
  );
}

/** After a refusal the backend's copy wins. */
function resync(): void {
  getFocusBlock().then(adopt, (error: unknown) => console.error('[focus] failed to read the focus block:', error));
}

const CLEARED = {
  active: false,
  held: false,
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
    startToken += 1;
    const now = Date.now();
    set({
      held: false,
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
    const token = ++startToken;
    const sessionType = profileSessionType(profile.mode);
    const runHere = () => {
      // Nothing to block and no lock: the backend holds nothing and the page runs it.
      const now = Date.now();
      const length = Math.max(1, profile.duration_minutes) * 60;
      set({
        active: true,
        held: false,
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
    };
    startFocusBlock(profile.id).then(
      (view) => {
        if (token !== startToken) return;
        if (!view) {
          runHere();
          return;
        }
        set({ ...CLEARED, ...fieldsFromView(view), sessionType });
        announce('start');
        recordPhaseRow(
          view.phase_started_ms,
          { sessionType, profileId: profile.id, mode: profile.mode },
          'profile session',
        );
      },
      (error: unknown) => {
        // Refused (another locked run holds, or a lock without an end): this one does not run.
        surfaceRefusal(error);
        if (token === startToken) void get().hydrate();
      },
    );
  },

  startBreak() {
    const s = get();
    if (!s.active || s.profileId === null || !(s.breakSeconds > 0) || s.phase === 'break') return;
    if (s.held) {
      if (remainingSeconds(s) === 0) follow();
      else void ask(() => focusBlockPhase('break', s.currentCycle));
      return;
    }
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
    if (s.held && remainingSeconds(s) === 0) {
      follow();
      return;
    }
    if (s.totalCycles > 0 && nextCycle > s.totalCycles) {
      void get().stop(true);
      return;
    }
    if (s.held) {
      void ask(() => focusBlockPhase('focus', nextCycle));
      return;
    }
    const now = Date.now();
    const { sessionType, profileId, focusSeconds } = s;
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
    recordPhaseRow(now, { sessionType, profileId, mode: modeForSessionType(sessionType) }, 'next focus');
  },

  async stop(completed) {
    let s = get();
    if (!s.active || s.startedAt === null) {
      pendingInsert = null;
      set(CLEARED);
      return;
    }

    if (s.held) {
      const run = startToken;
      stopping = true;
      try {
        await endFocusBlock();
      } catch (error) {
        stopping = false;
        // Locked: the run goes on as the backend holds it.
        surfaceRefusal(error);
        resync();
        return;
      }
      stopping = false;
      // While the backend answered, the run may have been stopped or replaced already.
      const after = get();
      if (!after.active || run !== startToken) return;
      s = after;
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
    if (s.held) {
      void ask(pauseFocusBlock);
      return;
    }
    set({ pausedAt: Date.now() });
  },

  resume() {
    const s = get();
    if (!s.active || s.pausedAt === null) return;
    if (s.held) {
      void ask(resumeFocusBlock);
      return;
    }
    const at = Date.now();
    set({ pausedTotalMs: s.pausedTotalMs + (at - s.pausedAt), pausedAt: null });
  },

  extend(seconds) {
    const s = get();
    if (!s.active || s.startedAt === null) return;
    if (typeof seconds !== 'number' || !Number.isFinite(seconds) || seconds <= 0) return;
    if (s.held) {
      void ask(() => extendFocusBlock(seconds));
      return;
    }
    // While paused the elapsed time stands still, so the added seconds show as remaining time.
    set({ durationSeconds: s.durationSeconds + seconds });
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
