import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { StrictMode } from 'react';
import { afterEach, beforeEach, describe, expect, it, onTestFinished, vi } from 'vitest';

import { lockEndText } from '../lib/lockEndText';
import { flush, installFakeShell, removeFakeShell, type FakeShell } from '../test/fakeShell';
import { installFocusBackend, sendNews, type BackendProfile } from '../test/focusBackend';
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

async function begin(start: (s: SessionState) => Promise<void>) {
  await act(() => start(store()));
  return render(
    <StrictMode>
      <FocusOverlay />
    </StrictMode>,
  );
}

const plain = (minutes = 25) => begin((s) => s.start(minutes * 60, `${minutes} min`));
const profile = (id = 7) =>
  begin((s) => s.startWithProfile({ id, mode: 'classic', duration_minutes: 1, break_minutes: 1, cycles: 2 }));

const PROFILES: Record<number, BackendProfile> = {
  // One-minute focus and break, twice.
  7: { name: 'Deep', mode: 'classic', duration_minutes: 1, break_minutes: 1, cycles: 2 },
  8: { name: 'Exam', mode: 'classic', duration_minutes: 1, break_minutes: 1, cycles: 2, locked: true },
  9: { name: 'Solo', mode: 'deep', duration_minutes: 1, break_minutes: 0, cycles: 1 },
};
const SESSION_EDGES = ['focus_block_phase', 'end_focus_block', 'start_focus_block', 'start_focus_timer'];
const edgesAsked = () => shell.calls.map((c) => c.cmd).filter((cmd) => SESSION_EDGES.includes(cmd));

/** The backend's news of a change to the settings, where the session is stored. */
async function news() {
  await act(async () => {
    sendNews(shell);
    await flush();
    await flush();
  });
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
  shell = installFakeShell();
  installFocusBackend(shell, PROFILES);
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
  it('counts down, waits at 00:00 for the backend, then shows the completion screen until the user leaves', async () => {
    await plain();
    expect([time(), caption(), label(), line()]).toEqual(['25:00', '25 min remaining', 'Focus session', RUNNING]);
    expect(buttons()).toEqual(['Pause', '+5 min', 'End session']);

    await advance(24 * 60_000 + 1000);
    expect([time(), caption()]).toEqual(['00:59', '1 min remaining']);

    // The page's clock decides nothing: the screen waits for the backend's word.
    await advance(60_000);
    expect(time()).toBe('00:00');
    expect(buttons()).toEqual(['Pause', '+5 min', 'End session']);
    expect(edgesAsked()).toEqual(['start_focus_timer']);

    await news();
    expect([time(), caption(), line()]).toEqual(['00:00', 'Complete', DONE]);
    expect(buttons()).toEqual(['Back to dashboard']);
    expect(document.activeElement).toBe(screen.getByRole('button', { name: 'Back to dashboard' }));
    await advance(10_000);
    expect(store().active).toBe(true);
  });

  it.each([
    ['Escape', () => press({ key: 'Escape' })],
    ['q', () => press({ key: 'q' })],
    ['Back to dashboard', () => click('Back to dashboard')],
  ])('%s on the completion screen leaves it, asking nothing of the backend', async (_case, leave) => {
    // The screen fades out, so a second press can still reach it.
    const fading = playLeaveAnimations();
    onTestFinished(fading.restore);
    await plain();
    await advance(25 * 60_000);
    await news();
    await leave();
    await leave();
    expect(store().active).toBe(false);
    expect(edgesAsked()).toEqual(['start_focus_timer']);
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
  ])('%s at exactly two minutes, by the backend, ends at once', async (_case, end) => {
    await plain();
    await advance(120_000);
    await end();
    expect(quickDialog()).toBeNull();
    expect(store().active).toBe(false);
    expect(callsOf('get_focus_block')).toHaveLength(1);
    expect(edgesAsked()).toEqual(['start_focus_timer', 'end_focus_block']);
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
    expect(edgesAsked()).toEqual(['start_focus_timer']);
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
    expect(edgesAsked()).toEqual(['start_focus_timer', 'end_focus_block', 'start_focus_timer']);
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
  ])('%s ends the session', async (_case, end) => {
    await plain();
    await advance(30_000);
    await press({ key: 'Escape' });
    await act(async () => {
      end();
      await flush();
    });
    expect(store().active).toBe(false);
    expect(edgesAsked()).toEqual(['start_focus_timer', 'end_focus_block']);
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

describe('a profile run', () => {
  it("moves only at the backend's edges, as the news brings them, and completes after the last cycle", async () => {
    await profile();
    expect([label(), time()]).toEqual(['Pomodoro · 1/2', '01:00']);
    expect(buttons()).toEqual(['Pause', '+5 min', 'Take a break', 'End session']);

    await advance(65_000);
    expect([label(), time()]).toEqual(['Pomodoro · 1/2', '00:00']);
    await news();
    // The break began at the backend's edge, five seconds before the news.
    expect([label(), time()]).toEqual(['Break · 1/2', '00:55']);
    expect(buttons()).toEqual(['Pause', '+5 min', 'Skip to focus', 'End session']);

    await advance(60_000);
    await news();
    expect([label(), time(), caption()]).toEqual(['Pomodoro · 2/2', '00:55', '1 min remaining']);
    await advance(60_000);
    await news();
    expect(label()).toBe('Break · 2/2');
    await advance(60_000);
    await news();

    expect([time(), caption(), line()]).toEqual(['00:00', 'Complete', DONE]);
    expect(edgesAsked()).toEqual(['start_focus_block']);
    await click('Back to dashboard');
    expect(store().active).toBe(false);
  });

  it('leaves its completion screen by itself after 1.2 s, asking nothing of the backend', async () => {
    await profile(9);
    await advance(60_000);
    await news();
    expect(buttons()).toEqual(['Back to dashboard']);
    await advance(1100);
    expect(store().active).toBe(true);
    await advance(200);
    expect(store().active).toBe(false);
    expect(edgesAsked()).toEqual(['start_focus_block']);
  });

  it('without a break, a finished focus phase completes the run', async () => {
    await profile(9);
    expect(label()).toBe('Deep work');
    expect(buttons()).not.toContain('Take a break');
    await advance(60_000);
    await news();
    expect(buttons()).toEqual(['Back to dashboard']);
  });

  it('takes and skips the break when the backend agrees, and pauses as it answers', async () => {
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

  it('after a window hidden through several phases, shows the phase the backend is in', async () => {
    await profile();
    cleanup();
    await advance(150_000);
    await news();
    render(
      <StrictMode>
        <FocusOverlay />
      </StrictMode>,
    );
    expect([label(), time()]).toEqual(['Pomodoro · 2/2', '00:30']);
    expect(edgesAsked()).toEqual(['start_focus_block']);
  });
});

describe('a locked profile run', () => {
  // One 1-minute focus and a 1-minute break, twice: the lock ends with the last break.
  const LOCK_END = T0 + 4 * 60_000;
  const lockedLine = () => screen.queryByTestId('focus-overlay-locked')?.textContent ?? null;

  it('offers no Pause, Take a break or End session and names when the lock ends', async () => {
    await profile(8);
    expect(buttons()).toEqual(['+5 min']);
    expect(lockedLine()).toBe(`Locked until ${lockEndText(LOCK_END)}`);

    await advance(60_000);
    await news();
    expect(store()).toMatchObject({ phase: 'break', startedAt: T0 + 60_000 });
    expect(buttons()).toEqual(['+5 min', 'Skip to focus']);
    expect(lockedLine()).not.toBeNull();
  });

  it('"+5 min" shows the length the backend answers, and the lock keeps its end', async () => {
    await profile(8);
    await advance(20_000);
    await click('+5 min');
    expect([time(), caption()]).toEqual(['05:40', '6 min remaining']);
    expect(callsOf('extend_focus_block')).toEqual([{ seconds: 300 }]);
    expect(store().lockedUntil).toBe(LOCK_END);
  });

  it.each([
    ['Escape', { key: 'Escape' }],
    ['q', { key: 'q' }],
    ['Space', { key: ' ', code: 'Space' }],
    ['p', { key: 'p' }],
  ])('%s neither ends nor pauses it', async (_case, init) => {
    await profile(8);
    await press(init);
    await advance(1000);
    expect(store()).toMatchObject({ active: true, pausedAt: null });
    expect(quickDialog()).toBeNull();
    expect(callsOf('end_focus_block')).toEqual([]);
    expect(callsOf('pause_focus_block')).toEqual([]);
  });

  it("shows the backend's refusal as a toast, even under do-not-disturb, once", async () => {
    const text = "This focus session is locked until 09:04. It can't be paused.";
    const { useToasts } = await import('../stores/toasts');
    await profile(8);
    act(() => useDnd.setState({ enabled: true }));
    await act(async () => focus.useFocusSession.setState({ refusal: text }));
    expect(useToasts.getState().toasts.map((t) => [t.kind, t.title])).toEqual([['error', text]]);
    expect(store().refusal).toBeNull();
  });

  it('an unlocked run keeps every control and shows no lock', async () => {
    await profile();
    expect(buttons()).toEqual(['Pause', '+5 min', 'Take a break', 'End session']);
    expect(lockedLine()).toBeNull();
  });
});
