import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { clockText, installFocusBackend, sendNews, type BackendProfile } from '../test/focusBackend';
import { deferred, flush, installFakeShell, removeFakeShell, type FakeShell } from '../test/fakeShell';

type FocusModule = typeof import('./focusSession');
type DndModule = typeof import('./dnd');

const T0 = Date.UTC(2026, 2, 2, 9, 0, 0);
const MIN = 60_000;

let shell: FakeShell;
let focus: FocusModule;
let dnd: DndModule;
let error: ReturnType<typeof vi.spyOn>;
let backend: ReturnType<typeof installFocusBackend>;

const store = () => focus.useFocusSession.getState();
const callsOf = (cmd: string) => shell.calls.filter((c) => c.cmd === cmd).map((c) => c.args);
const sent = () => shell.calls.map((c) => c.cmd);

// What each session command carries: never a time, the backend's clock alone dates its edges.
const SESSION_ARGS: Record<string, string[]> = {
  start_focus_block: ['profileId'],
  start_focus_timer: ['seconds', 'sessionType'],
  focus_block_phase: ['cycle', 'phase'],
  pause_focus_block: [],
  resume_focus_block: [],
  extend_focus_block: ['seconds'],
  end_focus_block: [],
  get_focus_block: [],
};

function expectNoTimeSent(): void {
  const keys = shell.calls
    .filter((c) => c.cmd in SESSION_ARGS)
    .map((c) => [c.cmd, Object.keys(c.args ?? {}).sort()]);
  expect(keys).toEqual(keys.map(([cmd]) => [cmd, SESSION_ARGS[cmd as string]]));
}

async function settle(): Promise<void> {
  for (let i = 0; i < 10; i++) await flush();
}

/** Moves the clock and runs whatever timers the page set. */
async function wait(ms: number): Promise<void> {
  await vi.advanceTimersByTimeAsync(ms);
  await settle();
}

/** The backend's news that stored data of `kinds` changed. */
async function news(kinds: string[]): Promise<void> {
  sendNews(shell, kinds);
  await settle();
}

const PROFILES: Record<number, BackendProfile> = {
  // One-minute focus and break, twice.
  7: { name: 'Deep', mode: 'classic', duration_minutes: 1, break_minutes: 1, cycles: 2 },
  8: { name: 'Exam', mode: 'deep', duration_minutes: 1, break_minutes: 1, cycles: 2, locked: true },
};
const START_7 = { id: 7, mode: 'classic', duration_minutes: 1, break_minutes: 1, cycles: 2 };
const START_8 = { ...START_7, id: 8, mode: 'deep' };

/** The store shows the run exactly as the backend holds it now. */
function expectShowsBackend(): void {
  const v = backend.view();
  expect(v).not.toBeNull();
  expect(store().view).toEqual(v);
  expect(store()).toMatchObject({
    active: true,
    profileId: v?.profile_id,
    startedAt: v?.phase_started_ms,
    pausedAt: v?.paused_at_ms,
    pausedTotalMs: v?.paused_total_ms,
    durationSeconds: v?.phase_seconds,
    sessionType: v?.session_type,
    locked: v?.locked,
    lockedUntil: v?.locked_until_ms,
  });
}

beforeEach(async () => {
  vi.useFakeTimers();
  vi.setSystemTime(T0);
  error = vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  shell = installFakeShell();
  // The api decides whether it runs inside the shell when it loads.
  vi.resetModules();
  focus = await import('./focusSession');
  dnd = await import('./dnd');
  backend = installFocusBackend(shell, PROFILES);
});

afterEach(() => {
  removeFakeShell();
  vi.useRealTimers();
});

describe('elapsed and remaining time, as the countdown draws them', () => {
  it.each([
    ['running', { startedAt: T0, pausedAt: null, pausedTotalMs: 0 }, 90 * 1000, 90, 510],
    ['paused', { startedAt: T0, pausedAt: T0 + 30_000, pausedTotalMs: 0 }, 90 * 1000, 30, 570],
    ['after a pause', { startedAt: T0, pausedAt: null, pausedTotalMs: 20_000 }, 90 * 1000, 70, 530],
    ['not started', { startedAt: null, pausedAt: null, pausedTotalMs: 0 }, 90 * 1000, 0, 600],
    ['long past its end', { startedAt: T0, pausedAt: null, pausedTotalMs: 0 }, 3600 * 1000, 3600, 0],
  ])('%s', (_case, times, at, elapsed, remaining) => {
    expect(focus.elapsedSeconds(times, T0 + at)).toBe(elapsed);
    expect(focus.remainingSeconds({ ...times, durationSeconds: 600 }, T0 + at)).toBe(remaining);
  });
});

describe('a start', () => {
  it('of a plain timer asks the backend and shows only its answer', async () => {
    const answer = deferred<unknown>();
    const real = backend.answers.start_focus_timer!;
    backend.answers.start_focus_timer = () => answer.promise;
    const started = store().start(1500, '25 min');
    expect(callsOf('start_focus_timer')).toEqual([{ seconds: 1500, sessionType: '25 min' }]);
    expect(store().active).toBe(false);

    vi.setSystemTime(T0 + 700); // the backend dated it when it took it
    answer.resolve(real({ seconds: 1500, sessionType: '25 min' }));
    await started;
    expectShowsBackend();
    expect(store()).toMatchObject({ startedAt: T0 + 700, phase: null, profileId: null, currentCycle: 0 });
    expect(sent()).not.toContain('insert_focus_session');
    expectNoTimeSent();
  });

  it('of a profile shows its run as the backend dated and named it', async () => {
    await store().startWithProfile(START_7);
    expectShowsBackend();
    expect(store()).toMatchObject({
      phase: 'focus',
      currentCycle: 1,
      totalCycles: 2,
      breakSeconds: 60,
      focusSeconds: 60,
      sessionType: 'Pomodoro',
    });
    expect(sent()).toEqual(['start_focus_block']);
  });

  it('refused (another locked run holds) shows the refusal and then the run the backend holds', async () => {
    await store().startWithProfile(START_8);
    await store().start(600, '10 min');
    expect(store().refusal).toBe(`A locked focus session runs until ${clockText(T0 + 4 * MIN)}.`);
    expect(sent()).toEqual(['start_focus_block', 'start_focus_timer', 'get_focus_block']);
    expectShowsBackend();
    expect(store().profileId).toBe(8);
  });
});

describe('a phase end', () => {
  it('sends nothing at the planned end; the news brings one read, which shows the next phase', async () => {
    await store().startWithProfile(START_7);
    const before = shell.calls.length;
    await wait(MIN + 5_000);
    expect(shell.calls.length).toBe(before);
    expect(store()).toMatchObject({ phase: 'focus', startedAt: T0 });

    await news(['apps']);
    expect(shell.calls.length).toBe(before);
    await news(['settings']);
    expect(sent().slice(before)).toEqual(['get_focus_block']);
    expectShowsBackend();
    expect(store()).toMatchObject({ phase: 'break', startedAt: T0 + MIN, currentCycle: 1 });
    expectNoTimeSent();
  });

  it('a read answered while an ask is out is not shown: the ask answers last', async () => {
    await store().startWithProfile(START_7);
    const read = deferred<unknown>();
    backend.answers.get_focus_block = () => read.promise;
    const news1 = news(['settings']);
    vi.setSystemTime(T0 + 10_000);
    const asked = store().pause();
    await asked;
    read.resolve({ ...backend.view(), paused_at_ms: null });
    await news1;
    expect(store().pausedAt).toBe(T0 + 10_000);
  });

  it('a run ended on the backend stays on the completion screen until the user leaves it', async () => {
    await store().start(60, '1 min');
    vi.setSystemTime(T0 + MIN);
    await news(['settings']);
    expect(store()).toMatchObject({ view: null, active: true, startedAt: T0, durationSeconds: 60 });
    expect(store().finished).not.toBeNull();

    const before = shell.calls.length;
    await store().stop();
    expect(shell.calls.length).toBe(before);
    expect(store()).toMatchObject({ active: false, finished: null, startedAt: null });
    await news(['settings']);
    expect(shell.calls.length).toBe(before);
  });
});

describe('asks', () => {
  it('each shows the backend answer and carries no time', async () => {
    await store().startWithProfile(START_7);
    vi.setSystemTime(T0 + 10_000);
    await store().pause();
    expect(store().pausedAt).toBe(T0 + 10_000);
    vi.setSystemTime(T0 + 25_000);
    await store().resume();
    expect(store()).toMatchObject({ pausedAt: null, pausedTotalMs: 15_000 });
    await store().extend(300);
    expect(store().durationSeconds).toBe(360);
    vi.setSystemTime(T0 + 30_000);
    await store().startBreak();
    expect(store()).toMatchObject({ phase: 'break', startedAt: T0 + 30_000 });
    vi.setSystemTime(T0 + 40_000);
    await store().startNextFocus();
    expect(store()).toMatchObject({ phase: 'focus', currentCycle: 2, startedAt: T0 + 40_000 });
    expectShowsBackend();
    expect(callsOf('focus_block_phase')).toEqual([
      { phase: 'break', cycle: 1 },
      { phase: 'focus', cycle: 2 },
    ]);
    expectNoTimeSent();
  });

  it('out of turn send nothing', async () => {
    await store().pause();
    await store().resume();
    await store().extend(60);
    await store().startBreak();
    await store().startNextFocus();
    await store().stop();
    expect(sent()).toEqual([]);

    await store().start(600, '10 min');
    await store().resume();
    await store().startBreak(); // a plain timer has no break
    await store().startNextFocus();
    for (const bad of [0, -5, Number.NaN, Number.POSITIVE_INFINITY, '10' as unknown as number]) {
      await store().extend(bad);
    }
    expect(sent()).toEqual(['start_focus_timer']);
  });

  it('skipping the last break ends the run', async () => {
    backend.hold(7, { phase: 'break', cycle: 2, phase_seconds: 60 });
    await store().hydrate();
    await store().startNextFocus();
    expect(sent()).toEqual(['get_focus_block', 'end_focus_block']);
    expect(store()).toMatchObject({ active: false, finished: null });
  });

  it('stop ends the run and stops hearing the news', async () => {
    await store().start(600, '10 min');
    await store().stop();
    expect(store()).toMatchObject({ active: false, view: null, finished: null });
    await news(['settings']);
    expect(sent()).toEqual(['start_focus_timer', 'end_focus_block']);
  });

  it.each([
    ['pause', (s: FocusModule['useFocusSession']) => s.getState().pause(), "It can't be paused."],
    ['stop', (s: FocusModule['useFocusSession']) => s.getState().stop(), "It can't be stopped before then."],
    ['an early break', (s: FocusModule['useFocusSession']) => s.getState().startBreak(), 'Its breaks come on time.'],
  ])('locked, %s is refused in the lock words and the backend copy stays', async (_case, act, words) => {
    await store().startWithProfile(START_8);
    vi.setSystemTime(T0 + 10_000);
    await act(focus.useFocusSession);
    expect(store().refusal).toBe(`This focus session is locked until ${clockText(T0 + 4 * MIN)}. ${words}`);
    expect(sent().at(-1)).toBe('get_focus_block');
    expectShowsBackend();
  });
});

describe('boot', () => {
  it('takes over the held run with its phase, pauses and name', async () => {
    backend.hold(7, { phase: 'break', cycle: 2, phase_started_ms: T0 - 20_000, paused_at_ms: T0 - 5_000, phase_seconds: 60 });
    await store().hydrate();
    expectShowsBackend();
    expect(store()).toMatchObject({ phase: 'break', currentCycle: 2, sessionType: 'Pomodoro', pausedAt: T0 - 5_000 });
  });

  it('does not replace a run already shown, and a failed read is logged', async () => {
    await store().start(600, '10 min');
    backend.hold(7);
    await store().hydrate();
    expect(store().profileId).toBeNull();

    backend.answers.get_focus_block = () => Promise.reject('database is locked');
    await store().hydrate();
    expect(error).toHaveBeenCalledWith('[focus] failed to read the focus session:', 'database is locked');
  });
});

describe('focus assist with do-not-disturb', () => {
  const assistCalls = () => callsOf('set_windows_focus_assist');

  it('a plain start switches it on once shown, and stop switches it off', async () => {
    dnd.useDnd.setState({ enabled: true });
    await store().start(600, '10 min');
    expect(sent()).toEqual(['start_focus_timer', 'set_windows_focus_assist']);
    await store().stop();
    await settle();
    expect(assistCalls()).toEqual([{ enabled: true }, { enabled: false }]);
  });

  it('a profile run leaves it alone at start and switches it off when the user leaves its end', async () => {
    dnd.useDnd.setState({ enabled: true });
    await store().startWithProfile(START_7);
    vi.setSystemTime(T0 + 4 * MIN);
    await news(['settings']);
    expect(assistCalls()).toEqual([]);
    await store().stop();
    await settle();
    expect(assistCalls()).toEqual([{ enabled: false }]);
  });

  it.each([false, undefined])('is never touched when do-not-disturb is %s', async (enabled) => {
    dnd.useDnd.setState({ enabled });
    await store().start(600);
    await store().stop();
    await settle();
    expect(assistCalls()).toEqual([]);
  });
});
