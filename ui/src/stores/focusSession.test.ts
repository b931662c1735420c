import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import type { FocusBlockPhase, FocusBlockView } from '../api/types';
import { deferred, flush, installFakeShell, removeFakeShell, type FakeShell } from '../test/fakeShell';

type FocusModule = typeof import('./focusSession');
type DndModule = typeof import('./dnd');

const T0 = Date.UTC(2026, 2, 2, 9, 0, 0);
const iso = (ms: number) => new Date(ms).toISOString();

let shell: FakeShell;
let focus: FocusModule;
let dnd: DndModule;
let error: ReturnType<typeof vi.spyOn>;
let nextRowId: number;
// Per-command overrides; everything else answers the way the backend does.
let script: Record<string, (args: Record<string, unknown> | undefined) => unknown>;

const store = () => focus.useFocusSession.getState();
const callsOf = (cmd: string) => shell.calls.filter((c) => c.cmd === cmd).map((c) => c.args);
const backendCalls = () => shell.calls.map((c) => c.cmd);

// What each command of a held run carries: never a time, the backend's clock alone dates its edges.
const HELD_RUN_ARGS: Record<string, string[]> = {
  start_focus_block: ['profileId'],
  focus_block_phase: ['cycle', 'phase'],
  pause_focus_block: [],
  resume_focus_block: [],
  extend_focus_block: ['seconds'],
  end_focus_block: [],
  get_focus_block: [],
};
const blockCalls = () => shell.calls.filter((c) => c.cmd in HELD_RUN_ARGS).map((c) => [c.cmd, c.args]);

function expectNoTimeSent(): void {
  const sent = blockCalls().map(([cmd, args]) => [cmd, Object.keys(args ?? {}).sort()]);
  expect(sent).toEqual(sent.map(([cmd]) => [cmd, HELD_RUN_ARGS[cmd as string]]));
}

async function settle(): Promise<void> {
  for (let i = 0; i < 10; i++) await flush();
}

/** Moves the clock only: the page's own timers (the focus screen's) are the test's to call. */
function advance(ms: number): void {
  vi.setSystemTime(Date.now() + ms);
}

/** Moves the clock and runs the store's own timers. */
async function wait(ms: number): Promise<void> {
  await vi.advanceTimersByTimeAsync(ms);
  await settle();
}

/** A focus profile as start_focus_block reads it. */
interface BackendProfile {
  name: string;
  duration_minutes: number;
  break_minutes: number;
  cycles: number;
  locked?: boolean;
  /** Has programs or sites to block; without them and without a lock the backend holds nothing. */
  blocks?: boolean;
}

type HeldPlan = Omit<FocusBlockView, 'app_ids' | 'sites' | 'phase_ends_at_ms' | 'ends_at_ms' | 'blocking'>;

const two = (n: number) => String(n).padStart(2, '0');
const clockText = (ms: number) => `${two(new Date(ms).getHours())}:${two(new Date(ms).getMinutes())}`;

/**
 * The backend's side of a held run: it keeps the plan and answers the focus-block commands
 * from the fake clock as the backend does. Its clock alone ends phases, an edge is taken at
 * its own now, and a lock refuses in its own words (a rejection with the text, as the shell's).
 */
function heldBackend(profiles: Record<number, BackendProfile>) {
  let plan: HeldPlan | null = null;

  const phaseEnd = (p: HeldPlan) => p.phase_started_ms + p.paused_total_ms + p.phase_seconds * 1000;
  const lockHolds = (p: HeldPlan, now: number) => p.locked && p.locked_until_ms !== null && now < p.locked_until_ms;
  const plannedEnd = (p: HeldPlan): number | null => {
    if (p.break_seconds > 0 && p.cycles === 0) return null;
    if (p.break_seconds <= 0) return phaseEnd(p);
    const round = (p.focus_seconds + p.break_seconds) * 1000;
    return phaseEnd(p) + (p.phase === 'focus' ? p.break_seconds * 1000 : 0) + Math.max(0, p.cycles - p.cycle) * round;
  };
  const startPhase = (p: HeldPlan, phase: FocusBlockPhase, cycle: number, at: number) => {
    Object.assign(p, {
      phase,
      cycle,
      phase_started_ms: at,
      phase_seconds: phase === 'focus' ? p.focus_seconds : p.break_seconds,
      paused_total_ms: 0,
      paused_at_ms: null,
    });
  };
  const lockedText = (p: HeldPlan, rest: string) =>
    `This focus session is locked until ${clockText(p.locked_until_ms ?? 0)}. ${rest}`;

  // Every phase that ended by now has moved on; after the last one the run is over.
  function current(): HeldPlan | null {
    const now = backend.now();
    while (plan && plan.paused_at_ms === null && now >= phaseEnd(plan)) {
      const end = phaseEnd(plan);
      if (plan.phase === 'focus' && plan.break_seconds > 0) startPhase(plan, 'break', plan.cycle, end);
      else if (plan.phase === 'break' && (plan.cycles === 0 || plan.cycle < plan.cycles)) {
        startPhase(plan, 'focus', plan.cycle + 1, end);
      } else plan = null;
    }
    return plan;
  }

  function view(): FocusBlockView | null {
    const p = current();
    if (!p) return null;
    return {
      ...p,
      app_ids: [3],
      sites: ['reddit.com'],
      locked: lockHolds(p, backend.now()),
      phase_ends_at_ms: p.paused_at_ms === null ? phaseEnd(p) : null,
      ends_at_ms: plannedEnd(p),
      blocking: p.phase === 'focus',
    };
  }

  // A change to the held run: its view after, its refusal, or null when none is held.
  function change(edit: (p: HeldPlan, now: number) => string | null): unknown {
    const p = current();
    if (!p) return null;
    const refused = edit(p, backend.now());
    return refused === null ? view() : Promise.reject(refused);
  }

  const answers: Record<string, (args: Record<string, unknown>) => unknown> = {
    start_focus_block({ profileId }) {
      const id = Number(profileId);
      const profile = profiles[id];
      if (!profile) return Promise.reject(`no focus_profile with id ${id}`);
      const now = backend.now();
      const running = current();
      if (running && lockHolds(running, now)) {
        return Promise.reject(`A locked focus session runs until ${clockText(running.locked_until_ms ?? 0)}.`);
      }
      const next: HeldPlan = {
        profile_id: id,
        name: profile.name,
        locked: profile.locked ?? false,
        locked_until_ms: null,
        focus_seconds: profile.duration_minutes * 60,
        break_seconds: profile.break_minutes * 60,
        cycles: profile.cycles,
        phase: 'focus',
        cycle: 1,
        phase_started_ms: now,
        phase_seconds: profile.duration_minutes * 60,
        paused_total_ms: 0,
        paused_at_ms: null,
      };
      if (next.locked) {
        next.locked_until_ms = plannedEnd(next);
        if (next.locked_until_ms === null) {
          return Promise.reject('a locked session needs an end: give the profile a number of cycles');
        }
      }
      plan = next.locked || profile.blocks ? next : null;
      return view();
    },
    focus_block_phase: ({ phase, cycle }) =>
      change((p, now) => {
        if (p.phase === phase && p.cycle === cycle) return null;
        const locked = lockHolds(p, now);
        if (phase === 'break' && p.phase === 'focus' && cycle === p.cycle && p.break_seconds > 0) {
          if (locked) return lockedText(p, 'Its breaks come on time.');
          startPhase(p, 'break', p.cycle, now);
          return null;
        }
        if (phase === 'focus' && p.phase === 'break' && cycle === p.cycle + 1 && (p.cycles === 0 || cycle <= p.cycles)) {
          // A locked run keeps its end: the rest of the break goes to this focus.
          const restMs = locked && p.paused_at_ms === null ? Math.max(0, phaseEnd(p) - now) : 0;
          startPhase(p, 'focus', cycle, now);
          p.phase_seconds += Math.ceil(restMs / 1000);
          return null;
        }
        return `the session is in its ${p.phase} of cycle ${p.cycle}; it can't move to the ${String(phase)} of cycle ${String(cycle)}`;
      }),
    pause_focus_block: () =>
      change((p, now) => {
        if (lockHolds(p, now)) return lockedText(p, "It can't be paused.");
        p.paused_at_ms ??= now;
        return null;
      }),
    resume_focus_block: () =>
      change((p, now) => {
        if (p.paused_at_ms !== null) {
          p.paused_total_ms += Math.max(0, now - p.paused_at_ms);
          p.paused_at_ms = null;
        }
        return null;
      }),
    extend_focus_block: ({ seconds }) =>
      change((p) => {
        const s = Number(seconds);
        if (!(s >= 1 && s <= 3600)) return `an extension is 1 to 3600 seconds, not ${s}`;
        p.phase_seconds += s;
        return null;
      }),
    end_focus_block() {
      const p = current();
      if (p && lockHolds(p, backend.now())) return Promise.reject(lockedText(p, "It can't be stopped before then."));
      plan = null;
      return null;
    },
    get_focus_block: () => view(),
  };

  const backend = {
    /** How far the backend's clock stands behind the page's. */
    behindMs: 0,
    now: () => Date.now() - backend.behindMs,
    view,
    answer: (cmd: string, args: Record<string, unknown> | undefined) => answers[cmd]!(args ?? {}),
    /** A run held already (at boot, or started elsewhere): profile 7's first focus with `over`. */
    hold(over: Partial<HeldPlan> = {}) {
      const profile = profiles[7]!;
      plan = {
        profile_id: 7,
        name: profile.name,
        locked: false,
        locked_until_ms: null,
        focus_seconds: profile.duration_minutes * 60,
        break_seconds: profile.break_minutes * 60,
        cycles: profile.cycles,
        phase: 'focus',
        cycle: 1,
        phase_started_ms: backend.now(),
        phase_seconds: profile.duration_minutes * 60,
        paused_total_ms: 0,
        paused_at_ms: null,
        ...over,
      };
    },
    /** The run ended on the backend's side (a start elsewhere, a reset). */
    forget() {
      plan = null;
    },
    lockedText(rest: string) {
      const p = current();
      return p ? lockedText(p, rest) : '';
    },
  };
  for (const cmd of Object.keys(answers)) script[cmd] = (args) => backend.answer(cmd, args);
  return backend;
}

type HeldBackend = ReturnType<typeof heldBackend>;

/** The store shows the run exactly as the backend holds it now. */
function expectShowsBackend(backend: HeldBackend): void {
  const v = backend.view();
  expect(v).not.toBeNull();
  expect(store()).toMatchObject({
    active: true,
    held: true,
    profileId: v?.profile_id,
    phase: v?.phase,
    currentCycle: v?.cycle,
    totalCycles: v?.cycles,
    startedAt: v?.phase_started_ms,
    pausedAt: v?.paused_at_ms,
    pausedTotalMs: v?.paused_total_ms,
    durationSeconds: v?.phase_seconds,
    locked: v?.locked,
    lockedUntil: v?.locked_until_ms,
  });
}

const rowsOf = () =>
  callsOf('insert_focus_session').map((r) => [r?.sessionType, r?.mode, r?.profileId, r?.startedAt]);

beforeEach(async () => {
  vi.useFakeTimers();
  vi.setSystemTime(T0);
  error = vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  nextRowId = 1;
  script = {};
  shell = installFakeShell();
  shell.answer = (cmd, args) => {
    const scripted = script[cmd];
    if (scripted) return scripted(args);
    if (cmd === 'insert_focus_session' || cmd === 'complete_focus_session') {
      return { id: cmd === 'insert_focus_session' ? nextRowId++ : args?.id };
    }
    return null;
  };
  // The api decides whether it runs inside the shell when it loads.
  vi.resetModules();
  focus = await import('./focusSession');
  dnd = await import('./dnd');
});

afterEach(() => {
  removeFakeShell();
  vi.useRealTimers();
});

describe('elapsed and remaining time', () => {
  it.each([
    ['running', { startedAt: T0, pausedAt: null, pausedTotalMs: 0, durationSeconds: 60 }, T0 + 10_999, 10, 50],
    ['paused: counts up to the pause', { startedAt: T0, pausedAt: T0 + 5_000, pausedTotalMs: 0, durationSeconds: 60 }, T0 + 99_000, 5, 55],
    ['earlier pauses excluded', { startedAt: T0, pausedAt: null, pausedTotalMs: 20_000, durationSeconds: 60 }, T0 + 30_000, 10, 50],
    ['past the planned length', { startedAt: T0, pausedAt: null, pausedTotalMs: 0, durationSeconds: 60 }, T0 + 90_000, 90, 0],
    ['clock before the start', { startedAt: T0, pausedAt: null, pausedTotalMs: 0, durationSeconds: 60 }, T0 - 5_000, 0, 60],
    ['no session', { startedAt: null, pausedAt: null, pausedTotalMs: 0, durationSeconds: 0 }, T0, 0, 0],
  ])('%s', (_case, state, now, elapsed, remaining) => {
    expect(focus.elapsedSeconds(state, now)).toBe(elapsed);
    expect(focus.remainingSeconds(state, now)).toBe(remaining);
  });
});

describe('a plain session', () => {
  it('inserts an open row at start and completes it at stop with the time worked, pauses excluded', async () => {
    store().start(1500, '25 min');
    expect(store()).toMatchObject({ active: true, startedAt: T0, durationSeconds: 1500, sessionType: '25 min', phase: null });
    expect(callsOf('insert_focus_session')).toEqual([
      {
        startedAt: iso(T0),
        endedAt: null,
        durationSeconds: 0,
        sessionType: '25 min',
        completed: false,
        profileId: null,
        mode: null,
      },
    ]);
    await settle();
    expect(store().sessionId).toBe(1);

    advance(60_000);
    store().pause();
    advance(30_000);
    store().resume();
    expect(store()).toMatchObject({ pausedAt: null, pausedTotalMs: 30_000 });
    advance(10_000);

    await store().stop(false);
    await settle();
    expect(callsOf('complete_focus_session')).toEqual([
      { id: 1, endedAt: iso(T0 + 100_000), durationSeconds: 70, completed: false },
    ]);
    expect(callsOf('insert_focus_session')).toHaveLength(1);
    expect(store()).toMatchObject({
      active: false,
      startedAt: null,
      pausedAt: null,
      pausedTotalMs: 0,
      durationSeconds: 0,
      sessionId: null,
    });
    expect(error).not.toHaveBeenCalled();
  });

  it.each([
    ['stopped while paused counts up to the pause only', 40_500, 300_000, 40],
    ['a phase shorter than a second records 0 seconds', 800, 0, 0],
  ])('%s', async (_case, workedMs, pausedMs, seconds) => {
    store().start(1500);
    await settle();
    advance(workedMs);
    store().pause();
    advance(pausedMs);
    await store().stop(false);
    await settle();
    expect(callsOf('complete_focus_session')).toEqual([
      { id: 1, endedAt: iso(T0 + workedMs + pausedMs), durationSeconds: seconds, completed: false },
    ]);
  });

  it('pause and resume do nothing out of turn', () => {
    store().pause();
    expect(store().pausedAt).toBeNull();
    store().start(600);
    store().resume();
    expect(store().pausedTotalMs).toBe(0);
    store().pause();
    advance(5_000);
    store().pause(); // a second pause keeps the first start
    expect(store().pausedAt).toBe(T0);
  });

  it('stop with no session running calls nothing', async () => {
    dnd.useDnd.setState({ enabled: true });
    await store().stop(true);
    await settle();
    expect(shell.calls).toEqual([]);
    expect(store().active).toBe(false);
  });

  it('a stop within moments of the start waits for the pending insertion and completes that row', async () => {
    const insert = deferred<{ id: number }>();
    script.insert_focus_session = () => insert.promise;
    store().start(1500);
    advance(300);
    let stopped = false;
    const stopping = store()
      .stop(false)
      .then(() => {
        stopped = true;
      });
    await settle();
    expect(stopped).toBe(false);

    insert.resolve({ id: 42 });
    await stopping;
    await settle();
    expect(callsOf('insert_focus_session')).toHaveLength(1);
    expect(callsOf('complete_focus_session')).toEqual([
      { id: 42, endedAt: iso(T0 + 300), durationSeconds: 0, completed: false },
    ]);
  });

  it('a start made while a stop waits keeps its own pending insertion', async () => {
    const first = deferred<{ id: number }>();
    const second = deferred<{ id: number }>();
    const answers = [first.promise, second.promise];
    script.insert_focus_session = () => answers.shift();
    store().start(1500);
    advance(1_000);
    const stopping = store().stop(false);
    advance(1_000);
    store().start(600);
    first.resolve({ id: 1 });
    await stopping;

    // The new session is stopped before its row answered: it must wait, not back-fill.
    const stoppingAgain = store().stop(false);
    second.resolve({ id: 2 });
    await stoppingAgain;
    await settle();
    expect(callsOf('insert_focus_session')).toHaveLength(2);
    expect(callsOf('complete_focus_session').map((a) => a?.id)).toEqual([1, 2]);
  });
});

// A profile with nothing to block runs in the page; one with blocks is held by the backend.
const RUN_KINDS = [
  ['run in the page', false],
  ['held by the backend', true],
] as const;

describe('rows of phases that overlap', () => {
  const profile = { id: 3, mode: 'classic', duration_minutes: 25, break_minutes: 5, cycles: 0 };

  async function begin(held: boolean) {
    heldBackend({ 3: { ...profile, name: 'Writing', blocks: held } });
    store().startWithProfile(profile);
    await settle();
    expect(store()).toMatchObject({ active: true, held });
  }

  it.each(RUN_KINDS)('%s: a late answer of an earlier phase never attaches to a later phase', async (_kind, held) => {
    const focusRow = deferred<{ id: number }>();
    const breakRow = deferred<{ id: number }>();
    const answers = [focusRow.promise, breakRow.promise];
    script.insert_focus_session = () => answers.shift();

    await begin(held);
    advance(1_500_000);
    store().startBreak();
    await settle();
    focusRow.resolve({ id: 10 });
    await settle();
    expect(store()).toMatchObject({ phase: 'break', sessionId: null });

    breakRow.resolve({ id: 11 });
    await settle();
    expect(store().sessionId).toBe(11);

    advance(60_000);
    await store().stop(false);
    await settle();
    expect(callsOf('complete_focus_session')).toEqual([
      { id: 11, endedAt: iso(T0 + 1_560_000), durationSeconds: 60, completed: false },
    ]);
  });

  it.each(RUN_KINDS)(
    '%s: the earlier answer does not attach when the later phase is stopped first and waits',
    async (_kind, held) => {
      const focusRow = deferred<{ id: number }>();
      const breakRow = deferred<{ id: number }>();
      const answers = [focusRow.promise, breakRow.promise];
      script.insert_focus_session = () => answers.shift();

      await begin(held);
      advance(1_000);
      store().startBreak();
      await settle();
      advance(1_000);
      const stopping = store().stop(true);
      focusRow.resolve({ id: 10 });
      await settle();
      breakRow.resolve({ id: 11 });
      await stopping;
      await settle();
      expect(callsOf('complete_focus_session').map((a) => a?.id)).toEqual([11]);
    },
  );
});

describe('back-fill when no row is known', () => {
  it('writes a finished row after a failed insertion and completes it to clear the focus mark', async () => {
    script.insert_focus_session = () => Promise.reject('database is locked');
    store().start(1500, '25 min');
    await settle();
    expect(error).toHaveBeenCalledWith('[focus] failed to insert session row:', 'database is locked');
    expect(store()).toMatchObject({ active: true, sessionId: null });

    delete script.insert_focus_session;
    nextRowId = 9;
    advance(90_000);
    await store().stop(true);
    await settle();
    expect(callsOf('insert_focus_session')[1]).toEqual({
      startedAt: iso(T0),
      endedAt: iso(T0 + 90_000),
      durationSeconds: 90,
      sessionType: '25 min',
      completed: true,
      profileId: null,
      mode: null,
    });
    expect(callsOf('complete_focus_session')).toEqual([
      { id: 9, endedAt: iso(T0 + 90_000), durationSeconds: 90, completed: true },
    ]);
  });

  it.each(['insert_focus_session', 'complete_focus_session'])(
    'a failing %s of the back-fill writes the back-fill error',
    async (failing) => {
      script.insert_focus_session = () => Promise.reject('first');
      store().start(1500);
      await settle();
      error.mockClear();

      delete script.insert_focus_session;
      script[failing] = () => Promise.reject('disk full');
      await store().stop(false);
      await settle();
      expect(error).toHaveBeenCalledTimes(1);
      expect(error).toHaveBeenCalledWith('[focus] failed to backfill session row:', 'disk full');
    },
  );

  it('a failed completion of a known row writes its own error', async () => {
    script.complete_focus_session = () => Promise.reject('gone');
    store().start(1500);
    await settle();
    await store().stop(false);
    await settle();
    expect(error).toHaveBeenCalledWith('[focus] failed to complete session row:', 'gone');
  });

  it('outside the shell the session runs without a row and stop only tries the back-fill insertion', async () => {
    removeFakeShell();
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    vi.resetModules();
    focus = await import('./focusSession');

    store().start(1500);
    await settle();
    expect(store()).toMatchObject({ active: true, sessionId: null });
    advance(5_000);
    await store().stop(true);
    await settle();

    const commands = warn.mock.calls.map((c) => String(c[0]));
    expect(commands).toHaveLength(2);
    expect(commands.every((line) => line.startsWith('[api] insert_focus_session'))).toBe(true);
    expect(error).not.toHaveBeenCalled();
  });
});

describe('the recorded length', () => {
  it.each([
    ['is capped at the planned length', 60, 0, 3 * 3600_000, 60],
    ['includes extensions in the cap', 60, 30, 3 * 3600_000, 90],
    ['is the time worked when shorter than planned', 60, 0, 45_000, 45],
    ['is not capped without a planned length', 0, 0, 100_000, 100],
  ])('%s', async (_case, planned, extra, workedMs, recorded) => {
    store().start(planned);
    if (extra) store().extend(extra);
    await settle();
    advance(workedMs);
    await store().stop(true);
    await settle();
    expect(callsOf('complete_focus_session')[0]).toMatchObject({ durationSeconds: recorded });
  });
});

describe('extend', () => {
  it.each([0, -5, Number.NaN, Number.POSITIVE_INFINITY, '10' as unknown as number])(
    'ignores %s',
    (seconds) => {
      store().start(600);
      store().extend(seconds);
      expect(store().durationSeconds).toBe(600);
    },
  );

  it('is ignored without a session', () => {
    store().extend(300);
    expect(store().durationSeconds).toBe(0);
  });

  it('adds to the planned length while running', () => {
    store().start(600);
    advance(100_000);
    store().extend(300);
    expect(store().durationSeconds).toBe(900);
    expect(focus.remainingSeconds(store())).toBe(800);
  });

  it('while paused grows the remaining time by the seconds, before and after resuming', () => {
    store().start(600);
    advance(100_000);
    store().pause();
    expect(focus.remainingSeconds(store())).toBe(500);

    store().extend(300);
    expect(store().pausedAt).toBe(T0 + 100_000);
    expect(focus.remainingSeconds(store())).toBe(800);
    advance(60_000);
    expect(focus.remainingSeconds(store())).toBe(800);

    store().resume();
    advance(10_000);
    expect(focus.remainingSeconds(store())).toBe(790);
  });
});

describe('a profile run', () => {
  it('with 2 cycles and a break leaves four rows, completes only the last and touches nothing', async () => {
    store().startWithProfile({ id: 3, mode: 'classic', duration_minutes: 25, break_minutes: 5, cycles: 2 });
    await settle();
    expect(store()).toMatchObject({
      active: true,
      held: false,
      durationSeconds: 1500,
      sessionType: 'Pomodoro',
      phase: 'focus',
      currentCycle: 1,
      totalCycles: 2,
      profileId: 3,
      breakSeconds: 300,
      focusSeconds: 1500,
    });

    advance(1_500_000);
    store().startBreak();
    expect(store()).toMatchObject({ phase: 'break', durationSeconds: 300, sessionType: 'Pomodoro', currentCycle: 1 });
    advance(300_000);
    store().startNextFocus();
    expect(store()).toMatchObject({ phase: 'focus', durationSeconds: 1500, currentCycle: 2 });
    advance(1_500_000);
    store().startBreak();
    advance(300_000);
    store().startNextFocus();
    expect(store().active).toBe(false);
    await settle();

    const rows = callsOf('insert_focus_session');
    expect(rows.map((r) => [r?.sessionType, r?.mode, r?.profileId, r?.completed, r?.durationSeconds])).toEqual([
      ['Pomodoro', 'classic', 3, false, 0],
      ['Break', 'break', 3, false, 0],
      ['Pomodoro', 'classic', 3, false, 0],
      ['Break', 'break', 3, false, 0],
    ]);
    expect(rows.map((r) => r?.startedAt)).toEqual([
      iso(T0),
      iso(T0 + 1_500_000),
      iso(T0 + 1_800_000),
      iso(T0 + 3_300_000),
    ]);
    expect(callsOf('complete_focus_session')).toEqual([
      { id: 4, endedAt: iso(T0 + 3_600_000), durationSeconds: 300, completed: true },
    ]);
    expect(callsOf('touch_focus_profile')).toEqual([]);
  });

  it.each(
    [
      ['classic', 'Pomodoro'],
      ['deep', 'Deep work'],
      ['custom', 'Custom'],
    ].flatMap(([mode, sessionType]) => RUN_KINDS.map(([kind, held]) => [mode, sessionType, kind, held] as const)),
  )('mode %s runs as "%s" and its next focus row keeps the mode (%s)', async (mode, sessionType, _kind, held) => {
    heldBackend({ 5: { name: 'Reading', duration_minutes: 50, break_minutes: 10, cycles: 0, blocks: held } });
    store().startWithProfile({ id: 5, mode: mode!, duration_minutes: 50, break_minutes: 10, cycles: 0 });
    await settle();
    advance(1_000);
    store().startBreak();
    await settle();
    advance(1_000);
    store().startNextFocus();
    await settle();
    const rows = callsOf('insert_focus_session');
    expect(rows[0]).toMatchObject({ sessionType, mode, profileId: 5 });
    expect(rows[1]).toMatchObject({ sessionType: 'Break', mode: 'break', profileId: 5 });
    expect(rows[2]).toMatchObject({ sessionType, mode, profileId: 5 });
    expect(store()).toMatchObject({ held, currentCycle: 2 }); // no end with 0 cycles
  });

  it('takes at least one minute and no negative break or cycles', async () => {
    store().startWithProfile({ id: 5, mode: 'custom', duration_minutes: 0, break_minutes: -3, cycles: -1 });
    await settle();
    expect(store()).toMatchObject({ active: true, durationSeconds: 60, focusSeconds: 60, breakSeconds: 0, totalCycles: 0 });
  });

  it.each([
    ['no break length', { break_minutes: 0 }, false],
    ['already on a break', {}, true],
  ])('startBreak does nothing with %s', async (_case, overrides, breakFirst) => {
    store().startWithProfile({ id: 5, mode: 'classic', duration_minutes: 25, break_minutes: 5, cycles: 0, ...overrides });
    await settle();
    expect(store().active).toBe(true);
    if (breakFirst) store().startBreak();
    await settle();
    const before = { ...store() };
    const inserts = callsOf('insert_focus_session').length;
    advance(10_000);
    store().startBreak();
    await settle();
    expect(store()).toEqual(before);
    expect(callsOf('insert_focus_session')).toHaveLength(inserts);
  });

  it('a plain session has no break or next focus', () => {
    store().start(600);
    store().startBreak();
    store().startNextFocus();
    expect(store()).toMatchObject({ phase: null, durationSeconds: 600 });
    expect(callsOf('insert_focus_session')).toHaveLength(1);
  });

  it('stop during a focus phase touches the profile; a failed touch is logged', async () => {
    script.touch_focus_profile = () => Promise.reject('no such profile');
    store().startWithProfile({ id: 7, mode: 'deep', duration_minutes: 45, break_minutes: 5, cycles: 4 });
    await settle();
    await store().stop(false);
    await settle();
    expect(callsOf('touch_focus_profile')).toEqual([{ id: 7 }]);
    expect(error).toHaveBeenCalledWith('[focus] touch profile failed:', 'no such profile');
    // Profile fields stay after stop; the session fields are reset.
    expect(store()).toMatchObject({ active: false, profileId: 7, phase: 'focus', currentCycle: 1 });
  });

  it('a plain stop touches no profile', async () => {
    store().start(600);
    await store().stop(false);
    await settle();
    expect(callsOf('touch_focus_profile')).toEqual([]);
  });
});

describe('focus assist with do-not-disturb', () => {
  const assistCalls = () => callsOf('set_windows_focus_assist');

  it('a plain start switches it on before the row is inserted, and stop switches it off', async () => {
    dnd.useDnd.setState({ enabled: true });
    store().start(600);
    expect(backendCalls()).toEqual(['set_windows_focus_assist', 'insert_focus_session']);
    expect(assistCalls()).toEqual([{ enabled: true }]);
    await settle();
    await store().stop(false);
    await settle();
    expect(assistCalls()).toEqual([{ enabled: true }, { enabled: false }]);
  });

  it.each(RUN_KINDS)('a profile %s leaves it alone at start and switches it off at stop', async (_kind, held) => {
    dnd.useDnd.setState({ enabled: true });
    heldBackend({ 1: { name: 'Study', duration_minutes: 25, break_minutes: 5, cycles: 1, blocks: held } });
    store().startWithProfile({ id: 1, mode: 'classic', duration_minutes: 25, break_minutes: 5, cycles: 1 });
    await settle();
    expect(store()).toMatchObject({ active: true, held });
    store().startBreak();
    await settle();
    store().startNextFocus(); // past the last cycle: stops
    await settle();
    expect(store().active).toBe(false);
    expect(assistCalls()).toEqual([{ enabled: false }]);
  });

  it.each([false, undefined])('is never touched when do-not-disturb is %s', async (enabled) => {
    dnd.useDnd.setState({ enabled });
    store().start(600);
    await store().stop(true);
    await settle();
    expect(assistCalls()).toEqual([]);
  });

  it('a failed switch does not disturb the session', async () => {
    dnd.useDnd.setState({ enabled: true });
    script.set_windows_focus_assist = () => Promise.reject('registry');
    store().start(600);
    await settle();
    expect(store()).toMatchObject({ active: true, sessionId: 1 });
    expect(error).not.toHaveBeenCalled();
  });
});

describe('the backend holds a profile run', () => {
  // One-minute focus and break, twice: a lock lasts until the last break ends.
  const PROFILE = { id: 7, mode: 'classic', duration_minutes: 1, break_minutes: 1, cycles: 2 };
  const LOCK_END = T0 + 4 * 60_000;
  const FIRST_ROW = ['Pomodoro', 'classic', 7, iso(T0)];
  let backend: HeldBackend;

  function makeBackend(over: Partial<BackendProfile> = {}): HeldBackend {
    backend = heldBackend({ 7: { ...PROFILE, name: 'Deep', blocks: true, ...over } });
    return backend;
  }

  async function startHeld(over: Partial<BackendProfile> = {}) {
    makeBackend(over);
    store().startWithProfile({ ...PROFILE, ...over });
    await settle();
    expectShowsBackend(backend);
  }

  it('a plain session and a profile with nothing to block run in the page: no edge of theirs reaches the backend', async () => {
    makeBackend({ blocks: false });
    store().start(600);
    store().pause();
    store().resume();
    await store().stop(false);
    await settle();
    expect(blockCalls()).toEqual([]);

    store().startWithProfile(PROFILE);
    await settle();
    expect(store()).toMatchObject({ active: true, held: false, startedAt: T0, phase: 'focus', durationSeconds: 60 });
    advance(10_000);
    store().pause();
    expect(store().pausedAt).toBe(T0 + 10_000);
    advance(5_000);
    store().resume();
    store().extend(30);
    expect(store()).toMatchObject({ pausedAt: null, pausedTotalMs: 5_000, durationSeconds: 90 });
    advance(90_000); // its end, by the page's own clock
    store().startBreak();
    expect(store()).toMatchObject({ phase: 'break', startedAt: T0 + 105_000, durationSeconds: 60 });
    advance(61_000);
    store().startNextFocus();
    expect(store()).toMatchObject({ phase: 'focus', currentCycle: 2, startedAt: T0 + 166_000 });
    await store().stop(false);
    await settle();

    expect(store().active).toBe(false);
    expect(blockCalls()).toEqual([['start_focus_block', { profileId: 7 }]]);
    expect(callsOf('complete_focus_session').map((a) => a?.id)).toEqual([1, 4]);
  });

  it('a stop that the backend accepts ends the run even when a read brought the next phase meanwhile', async () => {
    await startHeld();
    advance(61_000); // the focus phase ended by both clocks
    store().startBreak(); // the focus screen's read at the end
    await store().stop(true); // and the user's "Back to dashboard" at the same moment
    await settle();
    expect(backend.view()).toBeNull();
    expect(store()).toMatchObject({ active: false, held: false });
  });

  it('a failed read at a phase end is tried again until the page shows the backend\'s phase', async () => {
    await startHeld();
    advance(61_000);
    let failures = 2;
    const read = script.get_focus_block!;
    script.get_focus_block = (args) => (failures-- > 0 ? Promise.reject('database is locked') : read(args));
    store().startBreak();
    await settle();
    expect(store().phase).toBe('focus');
    for (let i = 0; i < 2; i++) {
      await vi.advanceTimersByTimeAsync(1_000);
      await settle();
    }
    expect(store()).toMatchObject({ phase: 'break', startedAt: T0 + 60_000 });
  });

  it('a start shows nothing until the backend has answered, then the run as the backend dated it', async () => {
    makeBackend({ locked: true });
    const answer = deferred<void>();
    script.start_focus_block = (args) => {
      const view = backend.answer('start_focus_block', args);
      return answer.promise.then(() => view);
    };
    store().startWithProfile(PROFILE);
    advance(400);
    await settle();
    expect(store().active).toBe(false);
    expect(callsOf('insert_focus_session')).toEqual([]);

    answer.resolve();
    await settle();
    expectShowsBackend(backend);
    expect(store()).toMatchObject({
      startedAt: T0,
      locked: true,
      lockedUntil: LOCK_END,
      sessionType: 'Pomodoro',
      focusSeconds: 60,
      breakSeconds: 60,
      sessionId: 1,
    });
    expect(rowsOf()).toEqual([FIRST_ROW]);
    expectNoTimeSent();
  });

  it('every asked edge shows only once the backend has answered, as it answered, and carries no time', async () => {
    await startHeld();
    advance(10_000);
    store().pause();
    expect(store().pausedAt).toBeNull();
    await settle();
    expect(store().pausedAt).toBe(T0 + 10_000);
    expectShowsBackend(backend);

    advance(5_000);
    store().resume();
    expect(store().pausedAt).toBe(T0 + 10_000);
    await settle();
    expect(store()).toMatchObject({ pausedAt: null, pausedTotalMs: 5_000 });

    store().extend(30);
    expect(store().durationSeconds).toBe(60);
    await settle();
    expect(store().durationSeconds).toBe(90);
    expectShowsBackend(backend);

    advance(1_000);
    store().startBreak(); // before its end: asked for
    expect(store().phase).toBe('focus');
    await settle();
    expect(store()).toMatchObject({ phase: 'break', startedAt: T0 + 16_000, durationSeconds: 60 });
    expectShowsBackend(backend);

    advance(1_000);
    store().startNextFocus();
    await settle();
    expect(store()).toMatchObject({ phase: 'focus', currentCycle: 2, startedAt: T0 + 17_000 });
    expectShowsBackend(backend);

    await store().stop(false);
    await settle();
    expect(store().active).toBe(false);
    expect(backend.view()).toBeNull();
    expect(blockCalls()).toEqual([
      ['start_focus_block', { profileId: 7 }],
      ['pause_focus_block', {}],
      ['resume_focus_block', {}],
      ['extend_focus_block', { seconds: 30 }],
      ['focus_block_phase', { phase: 'break', cycle: 1 }],
      ['focus_block_phase', { phase: 'focus', cycle: 2 }],
      ['end_focus_block', {}],
    ]);
    expect(rowsOf()).toEqual([
      FIRST_ROW,
      ['Break', 'break', 7, iso(T0 + 16_000)],
      ['Pomodoro', 'classic', 7, iso(T0 + 17_000)],
    ]);
    expect(callsOf('complete_focus_session')).toEqual([
      { id: 3, endedAt: iso(T0 + 17_000), durationSeconds: 0, completed: false },
    ]);
  });

  it('an early break shows once the backend has answered, dated when the backend took it', async () => {
    await startHeld();
    advance(20_000);
    const answer = deferred<void>();
    script.focus_block_phase = (args) => {
      const view = backend.answer('focus_block_phase', args);
      return answer.promise.then(() => view);
    };
    store().startBreak();
    advance(700);
    await settle();
    expect(store()).toMatchObject({ phase: 'focus', startedAt: T0 });

    answer.resolve();
    await settle();
    expect(store()).toMatchObject({ phase: 'break', startedAt: T0 + 20_000, durationSeconds: 60 });
    expect(rowsOf()).toEqual([FIRST_ROW, ['Break', 'break', 7, iso(T0 + 20_000)]]);
  });

  it("the page's timer late at each phase's end: it reads what the backend did, and every row is dated by the backend", async () => {
    await startHeld();
    const LATE_MS = 3_000;
    const edges = [
      [() => store().startBreak(), 'break', 1],
      [() => store().startNextFocus(), 'focus', 2],
      [() => store().startBreak(), 'break', 2],
    ] as const;
    for (const [k, [edge, phase, cycle]] of edges.entries()) {
      const backendEdge = T0 + (k + 1) * 60_000;
      vi.setSystemTime(backendEdge + LATE_MS);
      edge();
      expect(store().startedAt).toBe(backendEdge - 60_000); // nothing moves before the answer
      await settle();
      expect(store()).toMatchObject({ phase, currentCycle: cycle, startedAt: backendEdge });
      expect(focus.remainingSeconds(store())).toBe(57);
      expectShowsBackend(backend);
    }

    vi.setSystemTime(LOCK_END + LATE_MS);
    store().startNextFocus(); // the last break ran out: the backend's run is over
    await settle();
    expect(store().active).toBe(false);
    expect(rowsOf()).toEqual([
      FIRST_ROW,
      ['Break', 'break', 7, iso(T0 + 60_000)],
      ['Pomodoro', 'classic', 7, iso(T0 + 120_000)],
      ['Break', 'break', 7, iso(T0 + 180_000)],
    ]);
    expect(callsOf('complete_focus_session')).toEqual([
      { id: 4, endedAt: iso(LOCK_END + LATE_MS), durationSeconds: 60, completed: true },
    ]);
    expect(callsOf('focus_block_phase')).toEqual([]);
    expectNoTimeSent();
  });

  it('a page clock ahead of the backend: reads before its edge change nothing, and the edge gets one row dated by the backend', async () => {
    makeBackend();
    backend.behindMs = 3_000;
    store().startWithProfile(PROFILE);
    await settle();
    expect(store().startedAt).toBe(T0 - 3_000);

    advance(57_000); // by the page's reckoning the focus has ended
    expect(focus.remainingSeconds(store())).toBe(0);
    store().startBreak();
    await settle();
    expect(store()).toMatchObject({ phase: 'focus', startedAt: T0 - 3_000 });
    store().startBreak(); // the focus screen once more: another read, still before the edge
    await wait(2_000);
    expect(store()).toMatchObject({ phase: 'focus', startedAt: T0 - 3_000 });
    expect(callsOf('insert_focus_session')).toHaveLength(1);

    await wait(1_000); // the backend reaches its edge
    expect(store()).toMatchObject({ phase: 'break', startedAt: T0 + 57_000, durationSeconds: 60 });
    expectShowsBackend(backend);
    expect(rowsOf()).toEqual([
      ['Pomodoro', 'classic', 7, iso(T0 - 3_000)],
      ['Break', 'break', 7, iso(T0 + 57_000)],
    ]);
    expect(callsOf('focus_block_phase')).toEqual([]);
    expectNoTimeSent();

    // In the break the page stops reading.
    const reads = callsOf('get_focus_block').length;
    await wait(10_000);
    expect(callsOf('get_focus_block')).toHaveLength(reads);
  });

  it.each([
    ['two phases on, in the next focus', 150_000, 'focus', 2, T0 + 120_000, 'Pomodoro', 'classic'],
    ['three phases on, in a break', 200_000, 'break', 2, T0 + 180_000, 'Break', 'break'],
  ])(
    'a window hidden %s: the page shows the phase the backend is in, with one new row and no refusal',
    async (_case, hiddenMs, phase, cycle, startedAt, sessionType, mode) => {
      await startHeld({ cycles: 3, locked: true });
      advance(hiddenMs);
      // The focus screen is back, sees its focus ran out and takes the phase after it.
      store().startBreak();
      await settle();
      expect(store()).toMatchObject({ phase, currentCycle: cycle, startedAt, locked: true, refusal: null });
      expectShowsBackend(backend);
      expect(rowsOf()).toEqual([FIRST_ROW, [sessionType, mode, 7, iso(startedAt)]]);
      expect(callsOf('focus_block_phase')).toEqual([]);
      expect(error).not.toHaveBeenCalled();
    },
  );

  it("a window hidden past the run's end: the page ends it as completed", async () => {
    await startHeld({ locked: true });
    advance(300_000);
    store().startBreak();
    await settle();
    expect(store()).toMatchObject({ active: false, refusal: null });
    expect(rowsOf()).toEqual([FIRST_ROW]);
    expect(callsOf('complete_focus_session')).toEqual([
      { id: 1, endedAt: iso(T0 + 300_000), durationSeconds: 60, completed: true },
    ]);
  });

  it.each([
    ['a pause', "It can't be paused.", () => store().pause()],
    ['an early break', 'Its breaks come on time.', () => store().startBreak()],
    ['a stop', "It can't be stopped before then.", () => void store().stop(false)],
  ])('locked, %s the backend refuses leaves the run as the backend holds it and shows why', async (_case, rest, act) => {
    await startHeld({ locked: true });
    advance(20_000);
    // The backend's copy has moved on unheard (a minute added elsewhere): after a refusal it wins.
    backend.answer('extend_focus_block', { seconds: 60 });
    act();
    await settle();
    expect(store().refusal).toBe(backend.lockedText(rest));
    expect(store().refusal).toMatch(/^This focus session is locked until \d\d:\d\d\. /);
    expectShowsBackend(backend);
    expect(store()).toMatchObject({ phase: 'focus', startedAt: T0, pausedAt: null, durationSeconds: 120, sessionId: 1 });
    expect(callsOf('complete_focus_session')).toEqual([]);
    expect(rowsOf()).toEqual([FIRST_ROW]);
  });

  it('locked, a stop refused after the backend moved on shows the phase it is in', async () => {
    await startHeld({ locked: true });
    advance(75_000); // the focus ran out 15 s ago and the page has not read since
    await store().stop(true); // "Back to dashboard" on the finished focus
    await settle();
    expect(store().refusal).toBe(backend.lockedText("It can't be stopped before then."));
    expect(store()).toMatchObject({ active: true, phase: 'break', startedAt: T0 + 60_000 });
    expectShowsBackend(backend);
    expect(rowsOf()).toEqual([FIRST_ROW, ['Break', 'break', 7, iso(T0 + 60_000)]]);
    expect(callsOf('complete_focus_session')).toEqual([]);
  });

  it.each([
    ['adds to the phase: the page shows its answer', 300, 360, null],
    ['refuses: the page keeps the length and shows why', 4_000, 60, 'an extension is 1 to 3600 seconds, not 4000'],
  ])('locked, an extension the backend %s', async (_case, seconds, length, refusal) => {
    await startHeld({ locked: true });
    advance(20_000);
    store().extend(seconds);
    expect(store().durationSeconds).toBe(60);
    await settle();
    expect(store()).toMatchObject({ durationSeconds: length, refusal, lockedUntil: LOCK_END });
    expectShowsBackend(backend);
    expect(focus.remainingSeconds(store())).toBe(length - 20);
  });

  it('locked, a skipped break gives its rest to the next focus, as the backend answers', async () => {
    await startHeld({ locked: true });
    advance(60_000);
    store().startBreak(); // at its end: read
    await settle();
    expect(store()).toMatchObject({ phase: 'break', startedAt: T0 + 60_000 });
    advance(20_000);
    store().startNextFocus();
    await settle();
    expect(store()).toMatchObject({ phase: 'focus', currentCycle: 2, startedAt: T0 + 80_000, durationSeconds: 100 });
    expectShowsBackend(backend);
    expect(callsOf('focus_block_phase')).toEqual([{ phase: 'focus', cycle: 2 }]);
  });

  it.each([
    ['a pause', () => store().pause()],
    ['an extension', () => store().extend(60)],
    ['an early break', () => store().startBreak()],
  ])('%s answered with no run held ends the run as completed', async (_case, act) => {
    await startHeld();
    advance(20_000);
    backend.forget();
    act();
    await settle();
    expect(store().active).toBe(false);
    expect(callsOf('complete_focus_session')).toEqual([
      { id: 1, endedAt: iso(T0 + 20_000), durationSeconds: 20, completed: true },
    ]);
  });

  it('a refused start (another locked run holds) runs nothing of its own and shows the held one', async () => {
    makeBackend();
    backend.hold({
      profile_id: 9,
      name: 'Writing',
      locked: true,
      locked_until_ms: T0 + 210_000,
      phase_started_ms: T0 - 30_000,
    });
    script.list_focus_profiles = () => [{ id: 9, mode: 'deep' }];
    store().startWithProfile(PROFILE);
    await settle();
    expect(store().refusal).toBe(`A locked focus session runs until ${clockText(T0 + 210_000)}.`);
    expectShowsBackend(backend);
    expect(store()).toMatchObject({ profileId: 9, startedAt: T0 - 30_000, locked: true, sessionType: 'Deep work' });
    expect(callsOf('end_focus_block')).toEqual([]);
    expect(callsOf('insert_focus_session')).toEqual([]);
    expect(callsOf('touch_focus_profile')).toEqual([]);
  });

  it('boot takes over the held run: phase, cycle, start, pauses, lengths and profile', async () => {
    makeBackend();
    backend.hold({
      phase: 'break',
      cycle: 2,
      cycles: 3,
      focus_seconds: 1500,
      break_seconds: 300,
      phase_started_ms: T0 - 100_000,
      phase_seconds: 360,
      paused_total_ms: 20_000,
      paused_at_ms: T0 - 5_000,
      locked: true,
      locked_until_ms: LOCK_END,
    });
    script.list_focus_profiles = () => [{ id: 7, mode: 'classic' }];
    await store().hydrate();
    expect(store()).toMatchObject({
      active: true,
      held: true,
      phase: 'break',
      currentCycle: 2,
      totalCycles: 3,
      startedAt: T0 - 100_000,
      pausedAt: T0 - 5_000,
      pausedTotalMs: 20_000,
      durationSeconds: 360,
      focusSeconds: 1500,
      breakSeconds: 300,
      profileId: 7,
      sessionType: 'Pomodoro',
      locked: true,
      lockedUntil: LOCK_END,
    });
    expect(focus.remainingSeconds(store(), T0)).toBe(360 - 75);
  });

  it.each([
    ['nothing is held', () => null],
    ['the read fails', () => Promise.reject('no bridge')],
  ])('boot leaves the store idle when %s', async (_case, answer) => {
    script.get_focus_block = answer;
    await store().hydrate();
    expect(store().active).toBe(false);
  });

  it('boot does not replace a session already running', async () => {
    makeBackend();
    backend.hold();
    store().start(600);
    await store().hydrate();
    expect(store()).toMatchObject({ held: false, profileId: null, durationSeconds: 600 });
  });
});
