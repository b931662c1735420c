// System notifications for the daily-limit prompts, and the toasts that stand in for them.

import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { deferred, installFakeShell, removeFakeShell, type FakeShell } from '../test/fakeShell';

type Notices = typeof import('./notifications');

// The permission is asked once per page life: each test starts a new one.
async function loadNotices(): Promise<Notices> {
  vi.resetModules();
  return import('./notifications');
}

let warn: ReturnType<typeof vi.spyOn>;

beforeEach(() => {
  warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
});

afterEach(() => {
  removeFakeShell();
  vi.unstubAllGlobals();
});

describe('ensureNotificationPermission', () => {
  function stubWebNotification(permission: NotificationPermission, answer: Promise<NotificationPermission>) {
    const requestPermission = vi.fn(() => answer);
    vi.stubGlobal('Notification', { permission, requestPermission });
    return requestPermission;
  }

  it('takes a decided web permission without asking', async () => {
    installFakeShell();
    const request = stubWebNotification('granted', Promise.resolve('granted'));
    const notices = await loadNotices();
    await expect(notices.ensureNotificationPermission()).resolves.toBe(true);
    expect(request).not.toHaveBeenCalled();
  });

  it('asks the shell while the web permission is undecided, and then the user once', async () => {
    const shell = installFakeShell();
    shell.answer = (cmd) => (cmd === 'plugin:notification|is_permission_granted' ? false : null);
    const answer = deferred<NotificationPermission>();
    const request = stubWebNotification('default', answer.promise);
    const notices = await loadNotices();

    const first = notices.ensureNotificationPermission();
    // A second caller while the user still decides gets false at once.
    await expect(notices.ensureNotificationPermission()).resolves.toBe(false);
    answer.resolve('granted');
    await expect(first).resolves.toBe(true);
    expect(shell.calls.map((c) => c.cmd)).toEqual(['plugin:notification|is_permission_granted']);
    expect(request).toHaveBeenCalledTimes(1);

    await expect(notices.ensureNotificationPermission()).resolves.toBe(true);
    expect(request).toHaveBeenCalledTimes(1);
  });

  it('remembers a refusal for the life of the page', async () => {
    installFakeShell();
    const request = stubWebNotification('default', Promise.resolve('denied'));
    const notices = await loadNotices();
    await expect(notices.ensureNotificationPermission()).resolves.toBe(false);
    await expect(notices.ensureNotificationPermission()).resolves.toBe(false);
    expect(request).toHaveBeenCalledTimes(1);
  });

  it('counts a failure as a refusal', async () => {
    const shell = installFakeShell();
    shell.answer = () => {
      throw 'not allowed';
    };
    stubWebNotification('default', Promise.resolve('granted'));
    const notices = await loadNotices();
    await expect(notices.ensureNotificationPermission()).resolves.toBe(false);
  });

  it('is false outside the shell', async () => {
    removeFakeShell();
    stubWebNotification('granted', Promise.resolve('granted'));
    const notices = await loadNotices();
    await expect(notices.ensureNotificationPermission()).resolves.toBe(false);
  });
});

describe('daily-limit notifications', () => {
  async function withPermission(granted: boolean): Promise<{ shell: FakeShell; notices: Notices }> {
    const shell = installFakeShell();
    vi.stubGlobal('Notification', { permission: granted ? 'granted' : 'denied', requestPermission: vi.fn() });
    return { shell, notices: await loadNotices() };
  }

  it.each([
    [
      'notifySoftBlock',
      (notices: Notices) => notices.notifySoftBlock('Slack', 60, 61),
      'Time for a break',
      "You've used 61m of your 60-min limit on Slack today.",
    ],
    [
      'notifyHardBlock',
      (notices: Notices) => notices.notifyHardBlock('Slack', 60, 62),
      'Closed Slack',
      'Hit your 60-min daily limit (62m). Open Quorvel to adjust.',
    ],
    [
      'notifyHardBlockWarning',
      (notices: Notices) => notices.notifyHardBlockWarning('Slack', 10),
      'Closing Slack',
      'Hitting your daily limit. Closing in 10s — open Quorvel to cancel or extend.',
    ],
  ])('%s shows its title and body', async (_fn, notify, title, body) => {
    const { shell, notices } = await withPermission(true);
    await notify(notices);
    expect(shell.calls).toEqual([{ cmd: 'plugin:notification|notify', args: { options: { title, body } } }]);
  });

  it('shows nothing without permission', async () => {
    const { shell, notices } = await withPermission(false);
    await notices.notifySoftBlock('Slack', 60, 61);
    expect(shell.calls).toEqual([]);
  });

  it.each([
    ['notifySoftBlock', (notices: Notices) => notices.notifySoftBlock('A', 1, 2), '[focus] soft block notification failed:'],
    ['notifyHardBlock', (notices: Notices) => notices.notifyHardBlock('A', 1, 2), '[focus] hard block notification failed:'],
    [
      'notifyHardBlockWarning',
      (notices: Notices) => notices.notifyHardBlockWarning('A', 10),
      '[focus] hard block warning notification failed:',
    ],
  ])('%s only warns when the shell cannot show it', async (_fn, notify, tag) => {
    const { shell, notices } = await withPermission(true);
    shell.answer = () => {
      throw 'notification daemon gone';
    };
    await expect(notify(notices)).resolves.toBeUndefined();
    expect(warn).toHaveBeenCalledWith(tag, 'notification daemon gone');
  });
});

describe('notices without a notification service', () => {
  async function withoutService(): Promise<{ shell: FakeShell; notices: Notices }> {
    const shell = installFakeShell();
    vi.stubGlobal('Notification', { permission: 'granted', requestPermission: vi.fn() });
    shell.answer = (cmd) => {
      if (cmd === 'plugin:notification|notify') throw 'notifications are not available';
      return null;
    };
    return { shell, notices: await loadNotices() };
  }

  async function toastsNow() {
    const { useToasts } = await import('../stores/toasts');
    return useToasts.getState().toasts.map(({ kind, title, body }) => ({ kind, title, body }));
  }

  it('shows each notice in the window and warns once', async () => {
    const { notices } = await withoutService();
    await notices.notifySoftBlock('Slack', 60, 61);
    await notices.notifyHardBlockWarning('Slack', 10);
    // The banner already says "Closed Slack" in the toasts' corner: no toast over it.
    await notices.notifyHardBlock('Slack', 60, 62);
    expect(await toastsNow()).toEqual([
      { kind: 'warning', title: 'Time for a break', body: "You've used 61m of your 60-min limit on Slack today." },
      {
        kind: 'warning',
        title: 'Closing Slack',
        body: 'Hitting your daily limit. Closing in 10s — open Quorvel to cancel or extend.',
      },
    ]);
    expect(warn).toHaveBeenCalledTimes(1);
    expect(warn).toHaveBeenCalledWith('[focus] soft block notification failed:', 'notifications are not available');
  });

  it('still shows them during a do-not-disturb focus session', async () => {
    const { notices } = await withoutService();
    const { useDnd } = await import('../stores/dnd');
    const { useFocusSession } = await import('../stores/focusSession');
    useDnd.setState({ enabled: true });
    useFocusSession.setState({ active: true });
    await notices.notifyHardBlockWarning('Slack', 10);
    expect((await toastsNow()).map((t) => t.title)).toEqual(['Closing Slack']);
  });

  it('shows nothing in the window when the desktop showed it', async () => {
    const shell = installFakeShell();
    vi.stubGlobal('Notification', { permission: 'granted', requestPermission: vi.fn() });
    const notices = await loadNotices();
    await notices.notifySoftBlock('Slack', 60, 61);
    expect(shell.calls.map((c) => c.cmd)).toEqual(['plugin:notification|notify']);
    expect(await toastsNow()).toEqual([]);
  });
});
