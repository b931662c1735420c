import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import type { App, LimitHit } from '../api';
import { deferred, flush, installFakeShell, removeFakeShell, type FakeShell } from '../test/fakeShell';
import { installFocusBackend } from '../test/focusBackend';

const SOFT = 'quorvel://soft-block-fired';
const WARNING = 'quorvel://hard-block-warning';
const FIRED = 'quorvel://hard-block-fired';

const SLACK: LimitHit = {
  app_id: 7,
  bundle_id: 'c:\\apps\\slack\\slack.exe',
  seconds_used: 1860,
  limit_minutes: 35,
  display_name: 'Slack',
};
const DISCORD: LimitHit = {
  app_id: 8,
  bundle_id: 'c:\\apps\\discord\\discord.exe',
  seconds_used: 4000,
  limit_minutes: 60,
  display_name: 'Discord',
};

// As stored: Slack has a 30-minute limit and was already extended by 5 today (so its hit says 35).
const APPS: App[] = [
  {
    id: 7,
    bundle_id: 'c:\\apps\\slack\\slack.exe',
    display_name: 'Slack',
    category: 'social',
    daily_limit_minutes: 30,
    block_mode: 'soft',
    daily_limit_extra_minutes: 5,
    daily_limit_extra_date: '2026-03-09',
    block_days_of_week: 127,
    block_warning_minutes: 5,
  },
];

type Answer = (args: Record<string, unknown> | undefined) => unknown;

let shell: FakeShell;
let answers: Record<string, Answer>;

beforeEach(() => {
  vi.useFakeTimers();
  shell = installFakeShell();
  answers = { 'plugin:notification|is_permission_granted': () => true };
  shell.answer = (cmd, args) => answers[cmd]?.(args) ?? null;
});

afterEach(() => {
  cleanup();
  removeFakeShell();
  vi.useRealTimers();
});

// The prompts read the stored limits themselves; `apps` is what the backend holds.
async function mount(apps: App[] = APPS) {
  answers.list_apps = () => apps;
  vi.resetModules();
  const { LimitPrompts } = await import('./LimitPrompts');
  const { useToasts } = await import('../stores/toasts');
  const { usePage } = await import('../stores/page');
  const utils = render(<LimitPrompts />);
  await act(flush);
  return { ...utils, useToasts, usePage };
}

async function emit(event: string, hit: LimitHit) {
  await act(async () => {
    shell.emit(event, hit);
    await flush();
  });
}

async function click(name: string | RegExp, container: HTMLElement = document.body) {
  await act(async () => {
    fireEvent.click(within(container).getByRole('button', { name }));
    await flush();
  });
}

async function advance(ms: number) {
  await act(async () => {
    vi.advanceTimersByTime(ms);
    await flush();
  });
}

const button = (name: string | RegExp, container: HTMLElement = document.body) =>
  within(container).getByRole('button', { name }) as HTMLButtonElement;
const callsOf = (cmd: string) => shell.calls.filter((c) => c.cmd === cmd);
const notifications = () => callsOf('plugin:notification|notify').map((c) => c.args?.options);
const softDialog = () => screen.queryByRole('dialog', { name: 'Daily limit reached' });
const warning = () => screen.queryByRole('alertdialog', { name: 'Hard block warning' });
const banner = () => screen.queryByTestId('hard-block-banner');

describe('LimitPrompts subscriptions', () => {
  it('asks for the notification permission once and listens to the three events until unmount', async () => {
    const { unmount } = await mount();
    expect([...shell.listeners.values()].map((l) => l.event).sort()).toEqual([WARNING, FIRED, SOFT].sort());
    await emit(SOFT, SLACK);
    await emit(FIRED, DISCORD);
    expect(callsOf('plugin:notification|is_permission_granted')).toHaveLength(1);

    unmount();
    expect(shell.listeners.size).toBe(0);
  });

  it('undoes a subscription confirmed only after unmount', async () => {
    const gate = deferred<void>();
    const listen = shell.listen.bind(shell);
    shell.listen = async (event, handler) => {
      await gate.promise;
      return listen(event, handler);
    };
    const { unmount } = await mount();
    unmount();
    await act(async () => {
      gate.resolve();
      await flush();
      await flush();
    });
    expect(shell.listeners.size).toBe(0);
  });

  it('lets no banner timer outlive the prompts', async () => {
    const { unmount } = await mount();
    await emit(FIRED, SLACK);
    unmount();
    expect(vi.getTimerCount()).toBe(0);
  });
});

describe('SoftBlockDialog', () => {
  it('keeps the dialog of the same program, bringing the window forward and notifying once', async () => {
    await mount();
    await emit(SOFT, SLACK);
    // The monitor repeats itself every 2 s while the program stays in front.
    for (let i = 0; i < 5; i++) {
      await advance(2000);
      await emit(SOFT, { ...SLACK, seconds_used: 2400 });
    }

    const dialog = softDialog()!;
    expect(within(dialog).getByRole('heading', { name: 'Time for a break' })).toBeTruthy();
    expect(
      within(dialog).getByText(
        "You've used 31 m of your 35-min limit on Slack today. Close it for a while, or push the limit back — either is fine.",
      ),
    ).toBeTruthy();
    expect(callsOf('focus_main_window')).toHaveLength(1);
    expect(notifications()).toEqual([
      { title: 'Time for a break', body: "You've used 31m of your 35-min limit on Slack today." },
    ]);

    // Another program replaces it: a new prompt, so the window comes forward for it.
    await emit(SOFT, DISCORD);
    expect(within(softDialog()!).getByText(/on Discord today/)).toBeTruthy();
    expect(callsOf('focus_main_window')).toHaveLength(2);
    expect(notifications()).toHaveLength(2);
  });

  it.each([
    ['closed it', () => 2, { kind: 'success', title: 'Closed Slack', body: 'Process terminated.', durationMs: 4000 }],
    [
      'found it gone',
      () => 0,
      {
        kind: 'info',
        title: "Slack wasn't running",
        body: "Looks like you'd already switched away — no action needed.",
        durationMs: 4000,
      },
    ],
    [
      'failed',
      () => {
        throw 'Access is denied.';
      },
      { kind: 'error', title: 'Could not close the app', body: 'Access is denied.', durationMs: 6000 },
    ],
  ])('"Take a break" that %s reports it and closes the dialog', async (_case, kill, expected) => {
    answers.kill_process_by_path = kill;
    const { useToasts } = await mount();
    await emit(SOFT, SLACK);
    await click('Take a break (close it)');
    expect(callsOf('kill_process_by_path').map((c) => c.args)).toEqual([{ path: SLACK.bundle_id }]);
    expect(useToasts.getState().toasts).toEqual([expect.objectContaining(expected)]);
    expect(softDialog()).toBeNull();
  });

  it('states the stored limit plus the whole extension, not the hit limit plus 5', async () => {
    const gate = deferred<unknown>();
    answers.add_daily_limit_extra = () => gate.promise;
    const { useToasts } = await mount();
    await emit(SOFT, SLACK);
    await click('Extend +5 min (today only)');

    // Both calling buttons wait for the answer.
    const dialog = softDialog()!;
    expect(button('Take a break (close it)', dialog).disabled).toBe(true);
    const extend = button('Extend +5 min (today only)', dialog);
    expect(extend.disabled).toBe(true);
    expect(extend.getAttribute('aria-busy')).toBe('true');

    await act(async () => {
      gate.resolve({ new_extra: 10, capped: false });
      await flush();
    });
    expect(callsOf('add_daily_limit_extra').map((c) => c.args)).toEqual([{ id: 7, minutes: 5 }]);
    expect(useToasts.getState().toasts).toEqual([
      expect.objectContaining({
        kind: 'success',
        title: 'Extended +5 min for today',
        body: "Slack's effective limit is now 40m. Resets at midnight.",
      }),
    ]);
    expect(softDialog()).toBeNull();
  });

  it('warns at the grace cap with the limit that includes the capped extension', async () => {
    answers.add_daily_limit_extra = () => ({ new_extra: 240, capped: true });
    const { useToasts } = await mount();
    await emit(SOFT, SLACK);
    await click('Extend +5 min (today only)');
    expect(useToasts.getState().toasts).toEqual([
      expect.objectContaining({
        kind: 'warning',
        title: 'Daily cap reached on Slack',
        body: "You're at the 4-hour daily grace cap. Slack's effective limit is now 270m. Resets at midnight.",
      }),
    ]);
  });

  it.each<[string, Answer]>([
    ['is missing from the stored list', () => []],
    [
      'cannot be read',
      () => {
        throw 'database is locked';
      },
    ],
  ])('counts from 0 when the app %s, and still closes the prompt', async (_case, list) => {
    answers.add_daily_limit_extra = () => ({ new_extra: 10, capped: false });
    const { useToasts } = await mount();
    answers.list_apps = list;
    await emit(SOFT, SLACK);
    await click('Extend +5 min (today only)');
    expect(useToasts.getState().toasts).toEqual([
      expect.objectContaining({ kind: 'success', body: "Slack's effective limit is now 10m. Resets at midnight." }),
    ]);
    expect(softDialog()).toBeNull();
  });

  it('stays open after a failed extension so it can be tried again', async () => {
    answers.add_daily_limit_extra = () => {
      throw 'database is locked';
    };
    const { useToasts } = await mount();
    await emit(SOFT, SLACK);
    await click('Extend +5 min (today only)');
    expect(useToasts.getState().toasts).toEqual([
      expect.objectContaining({
        kind: 'error',
        title: 'Could not extend the limit',
        body: 'database is locked',
        durationMs: 6000,
      }),
    ]);
    expect(button('Extend +5 min (today only)', softDialog()!).disabled).toBe(false);
  });

  it('an answer for a program no longer shown leaves the newer prompt open', async () => {
    const kill = deferred<unknown>();
    const extra = deferred<unknown>();
    answers.kill_process_by_path = () => kill.promise;
    answers.add_daily_limit_extra = () => extra.promise;
    await mount();
    await emit(SOFT, SLACK);
    await emit(WARNING, SLACK);
    await click('Extend +5 min (today only)', warning()!);
    await click('Take a break (close it)', softDialog()!);
    await emit(SOFT, DISCORD);
    await emit(WARNING, DISCORD);

    await act(async () => {
      kill.resolve(1);
      extra.resolve({ new_extra: 10, capped: false });
      await flush();
    });
    expect(within(softDialog()!).getByText(/on Discord today/)).toBeTruthy();
    expect(within(warning()!).getByRole('heading', { name: 'Closing Discord' })).toBeTruthy();
  });

  it('"Open Quorvel to adjust" goes to the Apps page; "Maybe later" and the backdrop just close', async () => {
    const { usePage } = await mount();
    await emit(SOFT, SLACK);
    await click('Open Quorvel to adjust');
    expect(softDialog()).toBeNull();
    expect(usePage.getState().page).toBe('apps');

    usePage.getState().setPage('dashboard');
    await emit(SOFT, DISCORD);
    await click('Maybe later');
    expect(softDialog()).toBeNull();

    await emit(SOFT, { ...SLACK, app_id: 9, bundle_id: 'c:\\apps\\teams.exe' });
    fireEvent.mouseDown(softDialog()!.parentElement!);
    expect(softDialog()).toBeNull();
    expect(usePage.getState().page).toBe('dashboard');
    expect(callsOf('kill_process_by_path')).toHaveLength(0);
  });
});

describe('a soft prompt put off', () => {
  // The monitor's cadence: one event every 2 s while the program is in front and over.
  async function pollFor(ms: number, hit: LimitHit = SLACK) {
    for (let t = 0; t < ms; t += 2000) {
      await advance(Math.min(2000, ms - t));
      await emit(SOFT, hit);
    }
  }
  const focusCount = () => callsOf('focus_main_window').length;

  it.each([
    ['"Maybe later"', () => click('Maybe later')],
    [
      'a press on the backdrop',
      async () => {
        fireEvent.mouseDown(softDialog()!.parentElement!);
      },
    ],
    [
      'Escape',
      async () => {
        fireEvent.keyDown(document.activeElement!, { key: 'Escape' });
      },
    ],
    ['"Open Quorvel to adjust"', () => click('Open Quorvel to adjust')],
  ])('after %s waits five minutes while the events keep coming', async (_how, putOff) => {
    const { SOFT_PROMPT_SNOOZE_MS } = await import('./LimitPrompts');
    await mount();
    await emit(SOFT, SLACK);
    await act(putOff);
    expect(softDialog()).toBeNull();

    await pollFor(SOFT_PROMPT_SNOOZE_MS - 2000);
    expect(softDialog()).toBeNull();
    expect(focusCount()).toBe(1);
    expect(notifications()).toHaveLength(1);

    await pollFor(2000);
    expect(softDialog()).not.toBeNull();
    expect(focusCount()).toBe(2);
    expect(notifications()).toHaveLength(2);
  });

  it('puts off only that app, and asks at once when its limit in force changed', async () => {
    await mount();
    await emit(SOFT, SLACK);
    await click('Maybe later');
    await emit(SOFT, DISCORD);
    expect(within(softDialog()!).getByText(/on Discord today/)).toBeTruthy();
    await click('Maybe later');

    // Extended elsewhere and over again: a new crossing, not the one put off.
    await advance(60_000);
    await emit(SOFT, { ...SLACK, limit_minutes: 40, seconds_used: 2460 });
    expect(within(softDialog()!).getByText(/of your 40-min limit on Slack/)).toBeTruthy();
    expect(focusCount()).toBe(3);
  });

  it.each([
    ['"Take a break"', 'Take a break (close it)', { kill_process_by_path: () => 1 }],
    ['an extension', 'Extend +5 min (today only)', { add_daily_limit_extra: () => ({ new_extra: 10, capped: false }) }],
  ])('is not what %s does: the next report asks again', async (_what, action, answer) => {
    Object.assign(answers, answer);
    await mount();
    await emit(SOFT, SLACK);
    await click(action);
    expect(softDialog()).toBeNull();
    await pollFor(2000);
    expect(softDialog()).not.toBeNull();
    expect(focusCount()).toBe(2);
  });
});

describe('HardBlockWarningDialog', () => {
  const ringValue = () => screen.getByTestId('hard-block-countdown').textContent;
  const arcOffset = () => {
    const arc = screen.getByTestId('hard-block-countdown').querySelectorAll('circle')[1]!;
    return Number(arc.getAttribute('stroke-dashoffset'));
  };
  const RING = 2 * Math.PI * 26;

  it('brings the window forward, notifies, counts 10 seconds down and then closes by itself', async () => {
    await mount();
    await emit(WARNING, SLACK);
    expect(within(warning()!).getByRole('heading', { name: 'Closing Slack' })).toBeTruthy();
    expect(
      screen.getByText(
        'You hit your 35-min daily limit (31 m today). Quorvel will close it in a few seconds — unless you want to keep going.',
      ),
    ).toBeTruthy();
    expect(callsOf('focus_main_window')).toHaveLength(1);
    expect(notifications()).toEqual([
      { title: 'Closing Slack', body: 'Hitting your daily limit. Closing in 10s — open Quorvel to cancel or extend.' },
    ]);
    expect(ringValue()).toBe('10');
    expect(arcOffset()).toBeCloseTo(0);

    await advance(100);
    expect(screen.getByRole('button', { name: 'Let it close (10s)' })).toBeTruthy();
    await advance(900);
    expect(ringValue()).toBe('9');
    expect(screen.getByRole('button', { name: 'Let it close (9s)' })).toBeTruthy();
    // Redrawn every tenth of a second, not once a second.
    await advance(4500);
    expect(arcOffset()).toBeCloseTo(RING * 0.55);
    await advance(4400);
    expect(ringValue()).toBe('1');
    await advance(100);
    expect(warning()).toBeNull();
    // Closing the program is the backend's own business.
    expect(callsOf('kill_process_by_path')).toHaveLength(0);
    expect(callsOf('cancel_pending_hard_kill')).toHaveLength(0);
  });

  it('starts again for another app, not for the same one', async () => {
    await mount();
    await emit(WARNING, SLACK);
    await advance(6000);
    await emit(WARNING, { ...SLACK, seconds_used: 1900 });
    expect(ringValue()).toBe('4');
    await emit(WARNING, DISCORD);
    expect(ringValue()).toBe('10');
    expect(screen.getByRole('heading', { name: 'Closing Discord' })).toBeTruthy();
  });

  it.each([
    [
      'was pending',
      () => true,
      [
        {
          kind: 'success',
          title: 'Cancelled kill for Slack',
          body: "You can keep using the app. We won't try again until the next focus session.",
        },
      ],
    ],
    ['was no longer pending', () => false, []],
  ])('cancelling a close that %s closes the warning', async (_case, answer, toasts) => {
    answers.cancel_pending_hard_kill = answer;
    const { useToasts } = await mount();
    await emit(WARNING, SLACK);
    await click('Cancel — keep the app open');
    expect(callsOf('cancel_pending_hard_kill').map((c) => c.args)).toEqual([{ appId: 7 }]);
    expect(warning()).toBeNull();
    expect(useToasts.getState().toasts).toEqual(toasts.map((t) => expect.objectContaining(t)));
  });

  it('stays after a failed cancellation, both actions waiting while it ran', async () => {
    const gate = deferred<unknown>();
    answers.cancel_pending_hard_kill = () => gate.promise;
    const { useToasts } = await mount();
    await emit(WARNING, SLACK);
    await click('Cancel — keep the app open');
    for (const name of ['Extend +5 min (today only)', 'Cancel — keep the app open']) {
      expect(button(name).disabled).toBe(true);
    }
    expect(button(/Let it close/).disabled).toBe(false);
    await act(async () => {
      gate.reject('no such app');
      await flush();
    });
    expect(warning()).not.toBeNull();
    expect(useToasts.getState().toasts).toEqual([
      expect.objectContaining({
        kind: 'error',
        title: 'Could not cancel the kill',
        body: 'no such app',
        durationMs: 6000,
      }),
    ]);
  });

  it('extends with a spinner, closes, and says "already" at the cap', async () => {
    const gate = deferred<unknown>();
    answers.add_daily_limit_extra = () => gate.promise;
    const { useToasts } = await mount();
    await emit(WARNING, SLACK);
    await click('Extend +5 min (today only)');
    const extend = button('Extend +5 min (today only)');
    expect(extend.disabled).toBe(true);
    expect(extend.querySelector('svg')).not.toBeNull();
    expect(button('Cancel — keep the app open').disabled).toBe(true);

    await act(async () => {
      gate.resolve({ new_extra: 240, capped: true });
      await flush();
    });
    expect(warning()).toBeNull();
    expect(useToasts.getState().toasts).toEqual([
      expect.objectContaining({
        kind: 'warning',
        title: 'Daily cap reached on Slack',
        body: "You're already at the 4-hour daily grace cap. Slack's effective limit is now 270m. Resets at midnight.",
      }),
    ]);
  });

  it('"Let it close" and the backdrop close the warning only; it opens over the soft dialog', async () => {
    await mount();
    await emit(SOFT, DISCORD);
    await emit(WARNING, SLACK);
    expect(softDialog()).not.toBeNull();
    expect(warning()).not.toBeNull();
    await click('Let it close (10s)');
    expect(warning()).toBeNull();
    expect(softDialog()).not.toBeNull();

    await emit(WARNING, SLACK);
    fireEvent.mouseDown(warning()!.parentElement!);
    expect(warning()).toBeNull();
    expect(shell.calls.filter((c) => !c.cmd.startsWith('plugin:') && c.cmd !== 'focus_main_window')).toEqual([]);
  });
});

describe('Escape in a prompt', () => {
  it('closes the topmost prompt only and never reaches the page below', async () => {
    const below = vi.fn((e: KeyboardEvent) => e.defaultPrevented);
    window.addEventListener('keydown', below);
    try {
      await mount();
      await emit(SOFT, DISCORD);
      await emit(WARNING, SLACK);
      fireEvent.keyDown(document.activeElement!, { key: 'Escape' });
      expect(warning()).toBeNull();
      expect(softDialog()).not.toBeNull();

      // Focus went back into the soft dialog, which takes the next Escape.
      expect(softDialog()!.contains(document.activeElement)).toBe(true);
      fireEvent.keyDown(document.activeElement!, { key: 'Escape' });
      expect(softDialog()).toBeNull();
      // Either stopped on the way or marked handled: no listener below may act on it.
      expect(below.mock.results.filter((r) => r.value !== true)).toEqual([]);
    } finally {
      window.removeEventListener('keydown', below);
    }
  });

  it('over a focus session, closes the prompt and leaves the session; the next Escape is the session\'s', async () => {
    await mount();
    installFocusBackend(shell);
    // From the same fresh modules as the prompts, so both stand in one dialog stack.
    const { FocusOverlay } = await import('./FocusOverlay');
    const { useFocusSession } = await import('../stores/focusSession');
    await act(() => useFocusSession.getState().start(25 * 60, '25 min'));
    render(<FocusOverlay />);
    await advance(5 * 60_000);

    await emit(SOFT, SLACK);
    fireEvent.keyDown(document.activeElement!, { key: 'Escape' });
    expect(softDialog()).toBeNull();
    expect(useFocusSession.getState().active).toBe(true);

    await act(async () => {
      fireEvent.keyDown(document.activeElement!, { key: 'Escape' });
      // The overlay reads the session's length from the backend before it ends it.
      for (let i = 0; i < 3; i++) await flush();
    });
    expect(useFocusSession.getState().active).toBe(false);
  });
});

describe('HardBlockBanner', () => {
  it('shows the closed program and notifies', async () => {
    await mount();
    await emit(FIRED, SLACK);
    const notice = screen.getByRole('status');
    expect(within(notice).getByText('Closed Slack')).toBeTruthy();
    expect(within(notice).getByText('You hit your 35-min daily limit (31 m today).')).toBeTruthy();
    expect(notifications()).toEqual([
      { title: 'Closed Slack', body: 'Hit your 35-min daily limit (31m). Open Quorvel to adjust.' },
    ]);
    expect(callsOf('focus_main_window')).toHaveLength(0);
  });

  it('is cleared 8 seconds after the first banner, even when a second one came in between', async () => {
    await mount();
    await emit(FIRED, SLACK);
    await advance(5000);
    await emit(FIRED, DISCORD);
    expect(within(banner()!).getByText('Closed Discord')).toBeTruthy();
    await advance(2999);
    expect(banner()).not.toBeNull();
    await advance(1);
    expect(banner()).toBeNull();
  });

  it('extends by 15 minutes and closes, or stays after a failure', async () => {
    answers.add_daily_limit_extra = () => ({ new_extra: 20, capped: false });
    const { useToasts } = await mount();
    await emit(FIRED, SLACK);
    await click('Extend +15 min');
    expect(callsOf('add_daily_limit_extra').map((c) => c.args)).toEqual([{ id: 7, minutes: 15 }]);
    expect(useToasts.getState().toasts).toEqual([
      expect.objectContaining({
        kind: 'success',
        title: 'Extended +15 min for today',
        body: "Slack's effective limit is now 50m. Resets at midnight.",
      }),
    ]);
    expect(banner()).toBeNull();

    useToasts.getState().clear();
    answers.add_daily_limit_extra = () => {
      throw 'database is locked';
    };
    await emit(FIRED, SLACK);
    await click('Extend +15 min');
    expect(banner()).not.toBeNull();
    expect(useToasts.getState().toasts).toEqual([
      expect.objectContaining({ kind: 'error', title: 'Could not extend the limit', body: 'database is locked' }),
    ]);
  });

  it('"Open Apps to adjust" goes to the Apps page; "Dismiss" just closes', async () => {
    const { usePage } = await mount();
    await emit(FIRED, SLACK);
    await click('Open Apps to adjust');
    expect(banner()).toBeNull();
    expect(usePage.getState().page).toBe('apps');

    usePage.getState().setPage('dashboard');
    await emit(FIRED, SLACK);
    await click('Dismiss');
    expect(banner()).toBeNull();
    expect(usePage.getState().page).toBe('dashboard');
  });
});

describe('a schedule closing the app', () => {
  const SCHEDULED: LimitHit = { ...SLACK, schedule_id: 3, schedule_name: 'Deep work' };

  it('warns without an extension and cancels through the same command', async () => {
    answers.cancel_pending_hard_kill = () => true;
    const { useToasts } = await mount();
    await emit(WARNING, SCHEDULED);
    const alert = warning()!;
    expect(within(alert).getByRole('heading', { name: 'Closing Slack' })).toBeTruthy();
    expect(
      within(alert).getByText(
        'Your Deep work schedule is live. Quorvel will close it in a few seconds — unless you want to keep going.',
      ),
    ).toBeTruthy();
    expect(within(alert).queryByRole('button', { name: /Extend/ })).toBeNull();
    expect(within(alert).getByRole('button', { name: 'Let it close (10s)' })).toBeTruthy();

    await click('Cancel — keep the app open', alert);
    expect(callsOf('cancel_pending_hard_kill').map((c) => c.args)).toEqual([{ appId: 7 }]);
    expect(callsOf('add_daily_limit_extra')).toHaveLength(0);
    expect(warning()).toBeNull();
    expect(useToasts.getState().toasts).toEqual([
      expect.objectContaining({
        title: 'Cancelled kill for Slack',
        body: "You can keep using the app. We won't try again until Deep work starts again.",
      }),
    ]);
    expect(notifications()).toEqual([
      {
        title: 'Closing Slack',
        body: 'Your Deep work schedule is live. Closing in 10s — open Quorvel to cancel.',
      },
    ]);
  });

  it('a banner without an extension that leads to the Schedule page', async () => {
    const { usePage } = await mount();
    await emit(FIRED, SCHEDULED);
    expect(notifications()).toEqual([
      { title: 'Closed Slack', body: 'Your Deep work schedule is live. Open Quorvel to adjust.' },
    ]);
    const notice = banner()!;
    expect(within(notice).getByText('Closed Slack')).toBeTruthy();
    expect(within(notice).getByText('Your Deep work schedule is live.')).toBeTruthy();
    expect(within(notice).queryByRole('button', { name: /Extend/ })).toBeNull();
    await click('Open Schedule to adjust', notice);
    expect(banner()).toBeNull();
    expect(usePage.getState().page).toBe('schedule');
  });

  it('a limit hit keeps its extension and its texts', async () => {
    await mount();
    await emit(WARNING, SLACK);
    await emit(FIRED, SLACK);
    expect(within(warning()!).getByRole('button', { name: 'Extend +5 min (today only)' })).toBeTruthy();
    expect(within(banner()!).getByRole('button', { name: 'Extend +15 min' })).toBeTruthy();
    expect(within(banner()!).getByRole('button', { name: 'Open Apps to adjust' })).toBeTruthy();
  });
});

describe('a focus session closing the app', () => {
  const FOCUSED = { ...SLACK, focus_name: 'Deep work' } as LimitHit;
  const LINE = 'Slack is blocked during your focus session.';

  it('warns in the session\'s words, with no extension, and cancels through the same command', async () => {
    answers.cancel_pending_hard_kill = () => true;
    const { useToasts } = await mount();
    await emit(WARNING, FOCUSED);
    const alert = warning()!;
    expect(within(alert).getByRole('heading', { name: 'Closing Slack' })).toBeTruthy();
    expect(
      within(alert).getByText(`${LINE} Quorvel will close it in a few seconds — unless you want to keep going.`),
    ).toBeTruthy();
    expect(within(alert).queryByRole('button', { name: /Extend/ })).toBeNull();

    await click('Cancel — keep the app open', alert);
    expect(callsOf('cancel_pending_hard_kill').map((c) => c.args)).toEqual([{ appId: 7 }]);
    expect(callsOf('add_daily_limit_extra')).toHaveLength(0);
    expect(useToasts.getState().toasts).toEqual([
      expect.objectContaining({
        title: 'Cancelled kill for Slack',
        body: "You can keep using the app. We won't try again until the next focus phase.",
      }),
    ]);
  });

  it('a locked session\'s warning names the lock and offers no way to keep the app open', async () => {
    const until = new Date();
    until.setHours(23, 59, 0, 0);
    await mount();
    await emit(WARNING, { ...FOCUSED, locked_until_ms: until.getTime() });
    const alert = warning()!;
    expect(
      within(alert).getByText(`${LINE} The session is locked until 23:59, so Quorvel will close it in a few seconds.`),
    ).toBeTruthy();
    expect(within(alert).queryByRole('button', { name: /Cancel|Extend/ })).toBeNull();
    expect(within(alert).getByRole('button', { name: /Let it close/ })).toBeTruthy();
  });

  it('a banner with neither an extension nor a page to adjust', async () => {
    await mount();
    await emit(FIRED, FOCUSED);
    const notice = banner()!;
    expect(within(notice).getByText('Closed Slack')).toBeTruthy();
    expect(within(notice).getByText(LINE)).toBeTruthy();
    expect(within(notice).queryByRole('button', { name: /Extend|adjust/ })).toBeNull();
    await click('Dismiss', notice);
    expect(banner()).toBeNull();
  });
});
