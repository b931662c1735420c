import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { StrictMode } from 'react';
import { afterEach, beforeEach, describe, expect, it, onTestFinished, vi } from 'vitest';

import type { FocusBlockPhase, FocusBlockView } from '../api/types';
import { lockEndText } from '../lib/lockEndText';
import { flush, installFakeShell, removeFakeShell, type FakeShell } from '../test/fakeShell';
import { playLeaveAnimations } from '../test/leaveAnimations';

type FocusModule = typeof import('../stores/focusSession');
type SessionState = import('../stores/focusSession').FocusSessionState;

const T0 = Date.UTC(2026, 0, 5, 9, 0, 0);
const RUNNING = 'The successful warrior is the average person, with laser-like focus.';
const PAUSED = 'Breathe. The timer waits for you.';
const DONE = 'Session complete. Take a moment before you dive back in.';

let shell: FakeShell;
let focus: FocusModule;
let FocusOverlay: typeof import('./FocusOverlay').FocusOverlay;
let DialogLayer: typeof import('../components/DialogLayer').DialogLayer;
let useDnd: typeof import('../stores/dnd').useDnd;

const store = () => focus.useFocusSession.getState();
const callsOf = (cmd: string) => shell.calls.filter((c) => c.cmd === cmd).map((c) => c.args);
const time = () => screen.getByRole('timer').textContent;
const caption = () => screen.getByRole('timer').nextElementSibling?.textContent;
const label = () => screen.getByTestId('focus-overlay-label').textContent;
const line = () => document.querySelector('.focus-overlay__line')?.textContent;
const buttons = () =>
  Array.from(document.querySelectorAll('.focus-overlay__controls button')).map((b) => b.textContent);
const quickDialog = () => screen.queryByRole('dialog', { name: 'That was quick.' });

/** Moves the clock and runs due timers; React settles once at the end. */
async function advance(ms: number) {
  await act(async () => {
    vi.advanceTimersByTime(ms);
    await flush();
  });
}

async function begin(start: (s: SessionState) => void) {
  act(() => start(store()));
  await act(flush);
  return render(
    <StrictMode>
      <FocusOverlay />
    </StrictMode>,
  );
}

const plain = (minutes = 25) => begin((s) => s.start(minutes * 60, `${minutes} min`));
const profile = (over: Partial<{ mode: string; break_minutes: number; cycles: number }> = {}) =>
  begin((s) =>
    s.startWithProfile({ id: 7, mode: 'classic', duration_minutes: 1, break_minutes: 1, cycles: 2, ...over }),
  );

const BLOCK_COMMANDS = [
  'start_focus_block',
  'focus_block_phase',
  'pause_focus_block',
  'resume_focus_block',
  'extend_focus_block',
  'end_focus_block',
  'get_focus_block',
];
const blockCommands = () => shell.calls.map((c) => c.cmd).filter((cmd) => BLOCK_COMMANDS.includes(cmd));
const rowStarts = () => callsOf('insert_focus_session').map((a) => [a?.sessionType, a?.startedAt]);
const iso = (ms: number) => new Date(ms).toISOString();

/**
 * The backend's side of profile 7's run (one-minute focus and break) as the store's tests
 * model it: it keeps the plan, its clock alone ends phases, each edge is taken at its own now,
 * and a lock refuses in its own words.
 */
function heldBackend({ locked = false, cycles = 2 }: { locked?: boolean; cycles?: number } = {}) {
  interface Plan {
    phase: FocusBlockPhase;
    cycle: number;
    phase_started_ms: number;
    phase_seconds: number;
    paused_total_ms: number;
    paused_at_ms: number | null;
  }
  const SECONDS = { focus: 60, break: 60 };
  let plan: Plan | null = null;
  let lockedUntil: number | null = null;

  const phaseEnd = (p: Plan) => p.phase_started_ms + p.paused_total_ms + p.phase_seconds * 1000;
  const begin = (phase: FocusBlockPhase, cycle: number, at: number): Plan => ({
    phase,
    cycle,
    phase_started_ms: at,
    phase_seconds: SECONDS[phase],
    paused_total_ms: 0,
    paused_at_ms: null,
  });
  const lockHolds = () => lockedUntil !== null && Date.now() < lockedUntil;
  const refuse = (rest: string) =>
    Promise.reject(`This focus session is locked until ${lockEndText(lockedUntil ?? 0)}. ${rest}`);
  const plannedEnd = (p: Plan) =>
    phaseEnd(p) + (p.phase === 'focus' ? SECONDS.break * 1000 : 0) + (cycles - p.cycle) * (SECONDS.focus + SECONDS.break) * 1000;

  function current(): Plan | null {
    while (plan && plan.paused_at_ms === null && Date.now() >= phaseEnd(plan)) {
      const at = phaseEnd(plan);
      if (plan.phase === 'focus') plan = begin('break', plan.cycle, at);
      else plan = plan.cycle < cycles ? begin('focus', plan.cycle + 1, at) : null;
    }
    return plan;
  }

  function view(): FocusBlockView | null {
    const p = current();
    if (!p) return null;
    return {
      profile_id: 7,
      name: 'Deep',
      locked: lockHolds(),
      locked_until_ms: lockedUntil,
      app_ids: [3],
      sites: ['reddit.com'],
      cycles,
      focus_seconds: SECONDS.focus,
      break_seconds: SECONDS.break,
      ...p,
      phase_ends_at_ms: p.paused_at_ms === null ? phaseEnd(p) : null,
      ends_at_ms: plannedEnd(p),
      blocking: p.phase === 'focus',
    };
  }

  const commands: Record<string, (args: Record<string, unknown>) => unknown> = {
    start_focus_block() {
      plan = begin('focus', 1, Date.now());
      lockedUntil = locked ? plannedEnd(plan) : null;
      return view();
    },
    focus_block_phase({ phase, cycle }) {
      const p = current();
      if (!p) return null;
      if (p.phase === phase && p.cycle === cycle) return view();
      if (phase === 'break' && p.phase === 'focus' && cycle === p.cycle) {
        if (lockHolds()) return refuse('Its breaks come on time.');
        plan = begin('break', p.cycle, Date.now());
      } else if (phase === 'focus' && p.phase === 'break' && cycle === p.cycle + 1 && p.cycle < cycles) {
        // A locked run keeps its end: the rest of the break goes to this focus.
        const rest = lockHolds() ? Math.ceil(Math.max(0, phaseEnd(p) - Date.now()) / 1000) : 0;
        plan = begin('focus', p.cycle + 1, Date.now());
        plan.phase_seconds += rest;
      } else {
        return Promise.reject(`the session is in its ${p.phase} of cycle ${p.cycle}`);
      }
      return view();
    },
    pause_focus_block() {
      const p = current();
      if (p && lockHolds()) return refuse("It can't be paused.");
      if (p) p.paused_at_ms ??= Date.now();
      return view();
    },
    resume_focus_block() {
      const p = current();
      if (p?.paused_at_ms != null) {
        p.paused_total_ms += Date.now() - p.paused_at_ms;
        p.paused_at_ms = null;
      }
      return view();
    },
    extend_focus_block({ seconds }) {
      const p = current();
      if (p) p.phase_seconds += Number(seconds);
      return view();
    },
    end_focus_block() {
      if (current() && lockHolds()) return refuse("It can't be stopped before then.");
      plan = null;
      return null;
    },
    get_focus_block: () => view(),
  };

  const rows = shell.answer;
  shell.answer = (cmd, args) => {
    const command = commands[cmd];
    return command ? command(args ?? {}) : rows(cmd, args);
  };
  return { view };
}

async function press(init: KeyboardEventInit, target: Element | Window = window) {
  let notPrevented = true;
  await act(async () => {
    notPrevented = fireEvent.keyDown(target, init);
    await flush();
  });
  return notPrevented;
}

async function click(name: string) {
  await act(async () => {
    fireEvent.click(screen.getByRole('button', { name }));
    await flush();
  });
}

beforeEach(async () => {
  vi.useFakeTimers();
  vi.setSystemTime(T0);
  localStorage.clear();
  let nextRowId = 1;
  shell = installFakeShell();
  shell.answer = (cmd, args) => {
    if (cmd === 'insert_focus_session') return { id: nextRowId++ };
    if (cmd === 'complete_focus_session') return { id: args?.id };
    return null;
  };
  // The api decides at load whether it runs inside the shell.
  vi.resetModules();
  focus = await import('../stores/focusSession');
  ({ useDnd } = await import('../stores/dnd'));
  ({ FocusOverlay } = await import('./FocusOverlay'));
  // The same module instance as the overlay's, so that both stand in one stack.
  ({ DialogLayer } = await import('../components/DialogLayer'));
});

afterEach(() => {
  cleanup();
  removeFakeShell();
  localStorage.clear();
  vi.useRealTimers();
});

describe('a plain session', () => {
  it('counts down to the completion screen and stays there until the user leaves', async () => {
    await plain();
    expect([time(), caption(), label(), line()]).toEqual(['25:00', '25 min remaining', 'Focus session', RUNNING]);
    expect(buttons()).toEqual(['Pause', '+5 min', 'End session']);

    await advance(24 * 60_000 + 1000);
    expect([time(), caption()]).toEqual(['00:59', '1 min remaining']);

    await advance(59_000);
    expect([time(), caption(), line()]).toEqual(['00:00', 'Complete', DONE]);
    expect(buttons()).toEqual(['Back to dashboard']);
    expect(document.activeElement).toBe(screen.getByRole('button', { name: 'Back to dashboard' }));

    await advance(10_000);
    expect(store().active).toBe(true);
    expect(callsOf('complete_focus_session')).toEqual([]);
  });

  it.each([
    ['Escape', () => press({ key: 'Escape' })],
    ['q', () => press({ key: 'q' })],
    ['Back to dashboard', () => click('Back to dashboard')],
  ])('%s on the completion screen ends the session as completed, once', async (_case, leave) => {
    // The screen fades out, so a second press can still reach it.
    const fading = playLeaveAnimations();
    onTestFinished(fading.restore);
    await plain();
    await advance(25 * 60_000);
    await leave();
    await leave();
    expect(store().active).toBe(false);
    expect(callsOf('complete_focus_session')).toEqual([
      { id: 1, endedAt: new Date(T0 + 1_500_000).toISOString(), durationSeconds: 1500, completed: true },
    ]);
  });

  it('shows the do-not-disturb mark only while it is on', async () => {
    await plain();
    expect(screen.queryByRole('img', { name: 'Notifications muted' })).toBeNull();
    act(() => useDnd.setState({ enabled: true }));
    expect(screen.getByRole('img', { name: 'Notifications muted' })).toBeTruthy();
  });

  it('renders nothing without a session', () => {
    const { container } = render(<FocusOverlay />);
    expect(container.innerHTML).toBe('');
  });
});

describe('pausing and extending', () => {
  it('stands still while paused, shows the right time at once on resume, and Space resumes', async () => {
    await plain();
    await advance(5000);
    await click('Pause');
    expect([time(), label(), line()]).toEqual(['24:55', 'Paused · Focus session', PAUSED]);
    expect(screen.getByTestId('focus-overlay-dot').className).not.toContain('--live');
    expect(buttons()).toEqual(['Resume', '+5 min', 'End session']);

    await advance(9000);
    expect(time()).toBe('24:55');

    expect(await press({ key: ' ', code: 'Space' })).toBe(false);
    // No tick yet: the clock was refreshed by the resume itself.
    expect([time(), label(), line()]).toEqual(['24:55', 'Focus session', RUNNING]);
    expect(screen.getByTestId('focus-overlay-dot').className).toContain('--live');
    await advance(1000);
    expect(time()).toBe('24:54');
  });

  it.each([
    ['Space', { key: ' ', code: 'Space' }],
    ['p', { key: 'p' }],
  ])('%s pauses and resumes', async (_case, key) => {
    await plain();
    expect(await press(key)).toBe(false);
    expect(store().pausedAt).toBe(T0);
    await press(key);
    expect(store().pausedAt).toBeNull();
  });

  it('"+5 min" while paused adds five minutes to what is shown', async () => {
    await plain();
    await advance(5000);
    await click('Pause');
    await click('+5 min');
    expect([time(), caption()]).toEqual(['29:55', '30 min remaining']);
    expect(store().durationSeconds).toBe(1800);
    await advance(10_000);
    expect(time()).toBe('29:55');
  });
});

describe('ending early', () => {
  it.each([
    ['End session', () => click('End session')],
    ['Escape', () => press({ key: 'Escape' })],
    ['q', () => press({ key: 'q' })],
  ])('%s at exactly two minutes stops at once, not completed', async (_case, end) => {
    await plain();
    await advance(120_000);
    await end();
    expect(quickDialog()).toBeNull();
    expect(store().active).toBe(false);
    expect(callsOf('complete_focus_session')).toEqual([
      expect.objectContaining({ id: 1, durationSeconds: 120, completed: false }),
    ]);
  });

  it('at 1:59 asks first, focuses "Continue" and ignores the keys meanwhile', async () => {
    await plain();
    await advance(119_000);
    await click('End session');
    const dialog = quickDialog();
    expect(dialog?.textContent).toContain("Less than two minutes — give it another go when you're ready.");
    expect(document.activeElement).toBe(screen.getByRole('button', { name: 'Continue' }));

    for (const key of [{ key: 'Escape' }, { key: 'q' }, { key: ' ', code: 'Space' }, { key: 'p' }]) {
      expect(await press(key)).toBe(true);
    }
    expect(quickDialog()).not.toBeNull();
    expect(store()).toMatchObject({ active: true, pausedAt: null });
    expect(callsOf('complete_focus_session')).toEqual([]);
  });

  it.each([
    ['nothing chosen', null, 1500, '25:00'],
    ['45 minutes chosen', '45', 2700, '45:00'],
  ])('"Continue" replaces the session with one of the default length (%s)', async (_case, stored, seconds, shown) => {
    if (stored) localStorage.setItem('quorvel.defaultFocusMinutes', stored);
    await plain();
    await advance(60_000);
    await press({ key: 'Escape' });
    await click('Continue');

    expect(store()).toMatchObject({ active: true, startedAt: T0 + 60_000, durationSeconds: seconds, sessionType: 'Pomodoro' });
    expect(callsOf('complete_focus_session')).toEqual([
      expect.objectContaining({ id: 1, durationSeconds: 60, completed: false }),
    ]);
    expect(callsOf('insert_focus_session')[1]).toMatchObject({ durationSeconds: 0, sessionType: 'Pomodoro', completed: false });
    expect(time()).toBe(shown);

    // The new session asks again when it is ended early.
    await advance(1000);
    await press({ key: 'q' });
    expect(quickDialog()).not.toBeNull();
  });

  it.each([
    ['"End it"', () => fireEvent.click(screen.getByRole('button', { name: 'End it' }))],
    [
      'a click on the backdrop',
      () => {
        const backdrop = screen.getByTestId('focus-quick-backdrop');
        fireEvent.mouseDown(backdrop);
        fireEvent.click(backdrop);
      },
    ],
  ])('%s stops the session, not completed', async (_case, end) => {
    await plain();
    await advance(30_000);
    await press({ key: 'Escape' });
    await act(async () => {
      end();
      await flush();
    });
    expect(store().active).toBe(false);
    expect(callsOf('complete_focus_session')).toEqual([
      expect.objectContaining({ id: 1, durationSeconds: 30, completed: false }),
    ]);
  });

  it('a click on the card does not count as the backdrop', async () => {
    await plain();
    await press({ key: 'Escape' });
    const card = quickDialog()!;
    fireEvent.mouseDown(card);
    fireEvent.click(screen.getByTestId('focus-quick-backdrop'));
    expect(store().active).toBe(true);
  });
});

describe('keys', () => {
  it.each([
    ['a text field', () => document.createElement('input')],
    ['a text area', () => document.createElement('textarea')],
    [
      'an editable element',
      () => {
        const div = document.createElement('div');
        div.setAttribute('contenteditable', 'true');
        return div;
      },
    ],
  ])('typed into %s do not drive the session', async (_case, make) => {
    await plain();
    await advance(300_000);
    const field = make();
    document.body.appendChild(field);
    for (const key of [{ key: 'q' }, { key: 'Escape' }, { key: 'p' }, { key: ' ', code: 'Space' }]) {
      expect(await press(key, field)).toBe(true);
    }
    expect(store()).toMatchObject({ active: true, pausedAt: null });
    field.remove();
  });

  it('leaves an Escape to a dialog opened above it, and takes the next one', async () => {
    await plain();
    await advance(300_000);
    const closeAbove = vi.fn();
    const above = render(
      <DialogLayer open onClose={closeAbove} aria-label="Above">
        <button type="button">Inside</button>
      </DialogLayer>,
    );
    await press({ key: 'Escape' }, screen.getByRole('button', { name: 'Inside' }));
    expect(closeAbove).toHaveBeenCalledTimes(1);
    expect(store().active).toBe(true);

    above.unmount();
    await press({ key: 'Escape' });
    expect(store().active).toBe(false);
  });
});

// The backend answers start_focus_block with null: the page runs it on its own clock.
describe('a profile run with nothing to block', () => {
  it('moves through focus, break and the next focus by itself and completes after the last cycle', async () => {
    await profile();
    expect(label()).toBe('Pomodoro · 1/2');
    expect(buttons()).toEqual(['Pause', '+5 min', 'Take a break', 'End session']);

    await advance(60_000);
    expect([time(), caption(), label()]).toEqual(['00:00', 'Complete', 'Pomodoro · 1/2']);
    // The advance is already on its way: ending now does nothing.
    await press({ key: 'Escape' });
    await advance(1199);
    expect(store()).toMatchObject({ active: true, phase: 'focus' });

    await advance(1);
    expect([label(), time()]).toEqual(['Break · 1/2', '01:00']);
    expect(buttons()).toEqual(['Pause', '+5 min', 'Skip to focus', 'End session']);

    // Each phase now starts between ticks, so its end is seen up to one tick late.
    await advance(60_500);
    await advance(1200);
    expect([label(), time(), caption()]).toEqual(['Pomodoro · 2/2', '01:00', '1 min remaining']);

    await advance(60_500);
    await advance(1200);
    expect(label()).toBe('Break · 2/2');
    await advance(60_500);
    await advance(1200);

    expect(store().active).toBe(false);
    expect(callsOf('insert_focus_session').map((a) => a?.sessionType)).toEqual(['Pomodoro', 'Break', 'Pomodoro', 'Break']);
    expect(callsOf('complete_focus_session')).toEqual([expect.objectContaining({ id: 4, completed: true })]);
    expect(blockCommands()).toEqual(['start_focus_block']);
  });

  it('without a break, a finished focus phase stops the run as completed', async () => {
    await profile({ break_minutes: 0, cycles: 1, mode: 'deep' });
    expect(label()).toBe('Deep work');
    expect(buttons()).not.toContain('Take a break');
    await advance(60_000);
    await advance(1200);
    expect(store().active).toBe(false);
    expect(callsOf('complete_focus_session')).toEqual([expect.objectContaining({ id: 1, completed: true })]);
  });

  it('takes and skips the break on request', async () => {
    await profile();
    await click('Take a break');
    expect(label()).toBe('Break · 1/2');
    await click('Pause');
    expect(label()).toBe('Break · 1/2');
    await click('Skip to focus');
    expect(label()).toBe('Pomodoro · 2/2');
    await click('Pause');
    expect(label()).toBe('Paused · Pomodoro · 2/2');
  });

  it('leaving a finished phase before the advance ends the run for good', async () => {
    await profile();
    await click('Take a break');
    await advance(60_000);
    await click('Back to dashboard');
    await advance(5000);
    expect(store().active).toBe(false);
    expect(callsOf('insert_focus_session').map((a) => a?.sessionType)).toEqual(['Pomodoro', 'Break']);
    expect(callsOf('complete_focus_session')).toEqual([expect.objectContaining({ id: 2, completed: true })]);
  });

  it('picks up a phase that ended before the overlay appeared', async () => {
    await profile();
    cleanup();
    await advance(60_000);
    // Strict mode mounts it twice: the advance must survive the first unmount.
    render(
      <StrictMode>
        <FocusOverlay />
      </StrictMode>,
    );
    await advance(1200);
    expect(store()).toMatchObject({ active: true, phase: 'break' });
  });

  it('cancels the pending advance when the overlay goes away', async () => {
    const view = await profile();
    await advance(60_000);
    view.unmount();
    await advance(5000);
    expect(store()).toMatchObject({ active: true, phase: 'focus', currentCycle: 1 });
    expect(callsOf('insert_focus_session')).toHaveLength(1);
  });
});

describe('a profile run held by the backend', () => {
  it("moves at the backend's edges, however late its own advance, and completes after the last cycle", async () => {
    heldBackend();
    await profile();
    expect([label(), time()]).toEqual(['Pomodoro · 1/2', '01:00']);
    expect(buttons()).toEqual(['Pause', '+5 min', 'Take a break', 'End session']);

    await advance(60_000);
    expect([time(), caption()]).toEqual(['00:00', 'Complete']);
    await advance(1200);
    // The break began at the backend's edge, a second before the screen took it.
    expect([label(), time()]).toEqual(['Break · 1/2', '00:59']);
    expect(buttons()).toEqual(['Pause', '+5 min', 'Skip to focus', 'End session']);

    // Each end is seen up to a tick late and taken 1.2 s after: the next phase has run that long.
    await advance(60_000);
    await advance(1200);
    expect([label(), time(), caption()]).toEqual(['Pomodoro · 2/2', '00:58', '1 min remaining']);
    await advance(60_000);
    await advance(1200);
    expect([label(), time()]).toEqual(['Break · 2/2', '00:57']);
    await advance(60_000);
    await advance(1200);

    expect(store().active).toBe(false);
    expect(rowStarts()).toEqual([
      ['Pomodoro', iso(T0)],
      ['Break', iso(T0 + 60_000)],
      ['Pomodoro', iso(T0 + 120_000)],
      ['Break', iso(T0 + 180_000)],
    ]);
    expect(callsOf('complete_focus_session')).toEqual([expect.objectContaining({ id: 4, completed: true })]);
    expect(callsOf('focus_block_phase')).toEqual([]);
  });

  it('takes and skips the break when the backend agrees, and pauses as it answers', async () => {
    heldBackend();
    await profile();
    await advance(10_000);
    await click('Take a break');
    expect([label(), time()]).toEqual(['Break · 1/2', '01:00']);
    await advance(5_000);
    await click('Skip to focus');
    expect([label(), time()]).toEqual(['Pomodoro · 2/2', '01:00']);
    await click('Pause');
    expect(label()).toBe('Paused · Pomodoro · 2/2');
    expect(callsOf('focus_block_phase')).toEqual([
      { phase: 'break', cycle: 1 },
      { phase: 'focus', cycle: 2 },
    ]);
    expect(callsOf('pause_focus_block')).toEqual([{}]);
  });

  it('after a window hidden through several phases, shows the phase the backend is in, with no refusal', async () => {
    heldBackend({ locked: true, cycles: 3 });
    const { useToasts } = await import('../stores/toasts');
    await profile({ cycles: 3 });
    cleanup();
    await advance(150_000);
    render(
      <StrictMode>
        <FocusOverlay />
      </StrictMode>,
    );
    await advance(1200);
    expect([label(), time()]).toEqual(['Pomodoro · 2/3', '00:29']);
    expect(useToasts.getState().toasts).toEqual([]);
    expect(rowStarts()).toEqual([
      ['Pomodoro', iso(T0)],
      ['Pomodoro', iso(T0 + 120_000)],
    ]);
    expect(callsOf('focus_block_phase')).toEqual([]);
  });
});

describe('a locked profile run', () => {
  // One 1-minute focus and a 1-minute break, twice: the lock ends with the last break.
  const LOCK_END = T0 + 4 * 60_000;

  beforeEach(() => {
    heldBackend({ locked: true });
  });

  const lockedLine = () => screen.queryByTestId('focus-overlay-locked')?.textContent ?? null;

  it('offers no Pause, Take a break or End session and names when the lock ends', async () => {
    await profile();
    expect(buttons()).toEqual(['+5 min']);
    expect(lockedLine()).toBe(`Locked until ${lockEndText(LOCK_END)}`);

    await advance(60_000);
    await advance(1200);
    // The break is the backend's, begun at its own edge: the page only read it.
    expect(callsOf('focus_block_phase')).toEqual([]);
    expect(store()).toMatchObject({ phase: 'break', startedAt: T0 + 60_000 });
    expect(buttons()).toEqual(['+5 min', 'Skip to focus']);
    expect(lockedLine()).not.toBeNull();
  });

  it('"+5 min" shows the length the backend answers, and the lock keeps its end', async () => {
    await profile();
    await advance(20_000);
    await click('+5 min');
    expect([time(), caption()]).toEqual(['05:40', '6 min remaining']);
    expect(callsOf('extend_focus_block')).toEqual([{ seconds: 300 }]);
    expect(store().lockedUntil).toBe(LOCK_END);
  });

  it('"Back to dashboard" on a finished focus: the backend refuses, the toast says why, and its break shows', async () => {
    const { useToasts } = await import('../stores/toasts');
    await profile();
    await advance(60_000);
    await click('Back to dashboard');
    expect(useToasts.getState().toasts.map((t) => t.title)).toEqual([
      `This focus session is locked until ${lockEndText(LOCK_END)}. It can't be stopped before then.`,
    ]);
    expect([label(), store().startedAt]).toEqual(['Break · 1/2', T0 + 60_000]);
    expect(rowStarts()).toEqual([
      ['Pomodoro', iso(T0)],
      ['Break', iso(T0 + 60_000)],
    ]);
    expect(callsOf('complete_focus_session')).toEqual([]);
    // The focus phase's pending advance finds the break already shown and leaves it be.
    await advance(1_200);
    expect([label(), store().startedAt]).toEqual(['Break · 1/2', T0 + 60_000]);
    expect(callsOf('focus_block_phase')).toEqual([]);
  });

  it.each([
    ['Escape', { key: 'Escape' }],
    ['q', { key: 'q' }],
    ['Space', { key: ' ', code: 'Space' }],
    ['p', { key: 'p' }],
  ])('%s neither ends nor pauses it', async (_case, init) => {
    await profile();
    await press(init);
    await advance(1000);
    expect(store()).toMatchObject({ active: true, pausedAt: null });
    expect(quickDialog()).toBeNull();
    expect(callsOf('end_focus_block')).toEqual([]);
    expect(callsOf('pause_focus_block')).toEqual([]);
  });

  it('shows the backend\'s refusal as a toast, even under do-not-disturb, once', async () => {
    const text = "This focus session is locked until 09:04. It can't be paused.";
    const { useToasts } = await import('../stores/toasts');
    await profile();
    act(() => useDnd.setState({ enabled: true }));
    await act(async () => focus.useFocusSession.setState({ refusal: text }));
    expect(useToasts.getState().toasts.map((t) => [t.kind, t.title])).toEqual([['error', text]]);
    expect(store().refusal).toBeNull();
  });

  it('an unlocked run keeps every control and shows no lock', async () => {
    heldBackend();
    await profile();
    expect(store().held).toBe(true);
    expect(buttons()).toEqual(['Pause', '+5 min', 'Take a break', 'End session']);
    expect(lockedLine()).toBeNull();
  });
});
