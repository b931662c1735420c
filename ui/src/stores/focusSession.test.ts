import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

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

async function settle(): Promise<void> {
  for (let i = 0; i < 4; i++) await flush();
}

function advance(ms: number): void {
  vi.setSystemTime(Date.now() + ms);
}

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

describe('rows of phases that overlap', () => {
  const profile = { id: 3, mode: 'classic', duration_minutes: 25, break_minutes: 5, cycles: 0 };

  it('a late answer of an earlier phase never attaches to a later phase', async () => {
    const focusRow = deferred<{ id: number }>();
    const breakRow = deferred<{ id: number }>();
    const answers = [focusRow.promise, breakRow.promise];
    script.insert_focus_session = () => answers.shift();

    store().startWithProfile(profile);
    advance(1_500_000);
    store().startBreak();
    focusRow.resolve({ id: 10 });
    await settle();
    expect(store().sessionId).toBeNull();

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

  it('the earlier answer does not attach when the later phase is stopped first and waits', async () => {
    const focusRow = deferred<{ id: number }>();
    const breakRow = deferred<{ id: number }>();
    const answers = [focusRow.promise, breakRow.promise];
    script.insert_focus_session = () => answers.shift();

    store().startWithProfile(profile);
    advance(1_000);
    store().startBreak();
    advance(1_000);
    const stopping = store().stop(true);
    focusRow.resolve({ id: 10 });
    await settle();
    breakRow.resolve({ id: 11 });
    await stopping;
    await settle();
    expect(callsOf('complete_focus_session').map((a) => a?.id)).toEqual([11]);
  });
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
    expect(store()).toMatchObject({
      active: true,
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

  it.each([
    ['classic', 'Pomodoro', 'classic'],
    ['deep', 'Deep work', 'deep'],
    ['custom', 'Custom', 'custom'],
  ])('mode %s runs as "%s" and its next focus row has mode %s', async (mode, sessionType, nextMode) => {
    store().startWithProfile({ id: 5, mode, duration_minutes: 50, break_minutes: 10, cycles: 0 });
    store().startBreak();
    store().startNextFocus();
    const rows = callsOf('insert_focus_session');
    expect(rows[0]).toMatchObject({ sessionType, mode, profileId: 5 });
    expect(rows[2]).toMatchObject({ sessionType, mode: nextMode, profileId: 5 });
    expect(store().currentCycle).toBe(2); // no end with 0 cycles
  });

  it('takes at least one minute and no negative break or cycles', () => {
    store().startWithProfile({ id: 5, mode: 'custom', duration_minutes: 0, break_minutes: -3, cycles: -1 });
    expect(store()).toMatchObject({ durationSeconds: 60, focusSeconds: 60, breakSeconds: 0, totalCycles: 0 });
  });

  it.each([
    ['no break length', { break_minutes: 0 }, false],
    ['already on a break', {}, true],
  ])('startBreak does nothing with %s', (_case, overrides, breakFirst) => {
    store().startWithProfile({ id: 5, mode: 'classic', duration_minutes: 25, break_minutes: 5, cycles: 0, ...overrides });
    if (breakFirst) store().startBreak();
    const before = { ...store() };
    const inserts = callsOf('insert_focus_session').length;
    advance(10_000);
    store().startBreak();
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

  it('a profile run leaves it alone at start and switches it off at stop', async () => {
    dnd.useDnd.setState({ enabled: true });
    store().startWithProfile({ id: 1, mode: 'classic', duration_minutes: 25, break_minutes: 5, cycles: 1 });
    store().startBreak();
    store().startNextFocus(); // past the last cycle: stops
    await settle();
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
  const PROFILE = { id: 7, mode: 'classic', duration_minutes: 1, break_minutes: 1, cycles: 2 };
  const LOCK_END = T0 + 4 * 60_000;
  const blockCalls = () =>
    shell.calls.filter((c) => c.cmd.endsWith('focus_block') || c.cmd === 'focus_block_phase').map((c) => [c.cmd, c.args]);
  const refusal = (text: string) => () => Promise.reject({ kind: 'PermissionDenied', message: text });
  const refusalShown = async () => {
    await settle();
    return store().refusal;
  };

  function view(over: Record<string, unknown> = {}) {
    return {
      profile_id: 7,
      name: 'Deep',
      locked: false,
      locked_until_ms: null,
      app_ids: [3],
      sites: ['reddit.com'],
      phase: 'focus',
      cycle: 1,
      cycles: 2,
      focus_seconds: 60,
      break_seconds: 60,
      phase_started_ms: T0,
      phase_seconds: 60,
      paused_total_ms: 0,
      paused_at_ms: null,
      phase_ends_at_ms: T0 + 60_000,
      ends_at_ms: LOCK_END,
      blocking: true,
      ...over,
    };
  }

  async function startLocked() {
    script.start_focus_block = () => view({ locked: true, locked_until_ms: LOCK_END });
    store().startWithProfile(PROFILE);
    await settle();
    expect(store()).toMatchObject({ locked: true, lockedUntil: LOCK_END });
  }

  it('an unlocked run tells every edge as it happens; a plain session tells none', async () => {
    store().start(600);
    store().pause();
    store().resume();
    await store().stop(false);
    await settle();
    expect(blockCalls()).toEqual([]);

    store().startWithProfile(PROFILE);
    advance(10_000);
    store().pause();
    expect(store().pausedAt).toBe(T0 + 10_000);
    advance(5_000);
    store().resume();
    store().extend(300);
    store().startBreak();
    expect(store().phase).toBe('break');
    advance(1_000);
    store().startNextFocus();
    expect(store()).toMatchObject({ phase: 'focus', currentCycle: 2 });
    await store().stop(false);
    await settle();
    expect(blockCalls()).toEqual([
      ['start_focus_block', { profileId: 7, startedAtMs: T0 }],
      ['pause_focus_block', { atMs: T0 + 10_000 }],
      ['resume_focus_block', { atMs: T0 + 15_000 }],
      ['extend_focus_block', { seconds: 300 }],
      ['focus_block_phase', { phase: 'break', cycle: 1, atMs: T0 + 15_000 }],
      ['focus_block_phase', { phase: 'focus', cycle: 2, atMs: T0 + 16_000 }],
      ['end_focus_block', {}],
    ]);
  });

  it('the end of the last cycle ends the held run too', async () => {
    store().startWithProfile({ ...PROFILE, cycles: 1 });
    store().startBreak();
    store().startNextFocus();
    await settle();
    expect(store().active).toBe(false);
    expect(blockCalls().map(([cmd]) => cmd)).toEqual(['start_focus_block', 'focus_block_phase', 'end_focus_block']);
  });

  it.each([
    ['a pause', 'pause_focus_block', 'This focus session is locked until 09:04. It can\'t be paused.', () => store().pause()],
    ['an early break', 'focus_block_phase', 'This focus session is locked until 09:04. Its breaks come on time.', () => store().startBreak()],
    ['a stop', 'end_focus_block', 'This focus session is locked until 09:04. It can\'t be stopped before then.', () => void store().stop(false)],
  ])('locked, %s the backend refuses leaves the session as it was and shows why', async (_case, cmd, text, act) => {
    await startLocked();
    script[cmd] = refusal(text);
    const before = { ...store() };
    act();
    expect(await refusalShown()).toBe(text);
    expect(store()).toMatchObject({
      active: true,
      phase: 'focus',
      startedAt: before.startedAt,
      pausedAt: null,
      durationSeconds: 60,
      sessionId: before.sessionId,
    });
    expect(callsOf('complete_focus_session')).toEqual([]);
    expect(callsOf('insert_focus_session')).toHaveLength(1);
  });

  it('locked, an edge the backend agrees to applies once it has answered', async () => {
    await startLocked();
    advance(60_000);
    const answer = deferred<unknown>();
    script.focus_block_phase = () => answer.promise;
    store().startBreak();
    await settle();
    expect(store().phase).toBe('focus');
    answer.resolve(view({ phase: 'break' }));
    await settle();
    expect(store()).toMatchObject({ phase: 'break', startedAt: T0 + 60_000, durationSeconds: 60 });
    expect(callsOf('insert_focus_session').map((a) => a?.sessionType)).toEqual(['Pomodoro', 'Break']);
  });

  it('a refused start (another locked run holds) runs nothing of its own and shows the held one', async () => {
    const text = 'A locked focus session runs until 09:04.';
    script.start_focus_block = refusal(text);
    script.get_focus_block = () => view({ profile_id: 9, locked: true, locked_until_ms: LOCK_END, phase_started_ms: T0 - 30_000 });
    script.list_focus_profiles = () => [{ id: 9, mode: 'deep' }];
    store().startWithProfile(PROFILE);
    expect(await refusalShown()).toBe(text);
    await settle();
    expect(store()).toMatchObject({ active: true, profileId: 9, startedAt: T0 - 30_000, locked: true, sessionType: 'Deep work' });
    expect(callsOf('end_focus_block')).toEqual([]);
    expect(callsOf('touch_focus_profile')).toEqual([]);
  });

  it('boot takes over the held run: phase, cycle, start, pauses, lengths and profile', async () => {
    script.get_focus_block = () =>
      view({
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
    store().start(600);
    script.get_focus_block = () => view();
    await store().hydrate();
    expect(store()).toMatchObject({ profileId: null, durationSeconds: 600 });
  });
});
