// Event subscriptions, system notifications, the heartbeat test and letter tiles.

import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { deferred, installFakeShell, removeFakeShell, type FakeShell } from '../test/fakeShell';

type Api = typeof import('./index');

async function loadApi(): Promise<Api> {
  vi.resetModules();
  return import('./index');
}

let warn: ReturnType<typeof vi.spyOn>;

beforeEach(() => {
  warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
});

afterEach(() => {
  removeFakeShell();
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

describe('event subscriptions', () => {
  // The arguments each callback gets for one event carrying { app_id: 1 }.
  it.each([
    ['onUsageTick', 'quorvel://usage-tick', [{ app_id: 1 }]],
    ['onSoftBlockFired', 'quorvel://soft-block-fired', [{ app_id: 1 }]],
    ['onHardBlockWarning', 'quorvel://hard-block-warning', [{ app_id: 1 }]],
    ['onHardBlockFired', 'quorvel://hard-block-fired', [{ app_id: 1 }]],
    // A bare signal: whatever the payload, the callback gets nothing.
    ['onBlocklistChanged', 'quorvel://blocklist-changed', []],
  ] as const)('%s calls back once per %s with the arguments %j until unsubscribed', async (fn, event, args) => {
    const shell = installFakeShell();
    const api = await loadApi();
    const seen: unknown[][] = [];
    const unsubscribe = await api[fn]((...received: unknown[]) => seen.push(received));

    shell.emit(event, { app_id: 1 });
    shell.emit('quorvel://some-other-event', { app_id: 2 });
    unsubscribe();
    shell.emit(event, { app_id: 3 });

    expect(seen).toEqual([args]);
  });

  it('rejects outside the shell', async () => {
    removeFakeShell();
    const api = await loadApi();
    await expect(api.onUsageTick(() => {})).rejects.toThrow();
  });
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
    const api = await loadApi();
    await expect(api.ensureNotificationPermission()).resolves.toBe(true);
    expect(request).not.toHaveBeenCalled();
  });

  it('asks the shell while the web permission is undecided, and then the user once', async () => {
    const shell = installFakeShell();
    shell.answer = (cmd) => (cmd === 'plugin:notification|is_permission_granted' ? false : null);
    const answer = deferred<NotificationPermission>();
    const request = stubWebNotification('default', answer.promise);
    const api = await loadApi();

    const first = api.ensureNotificationPermission();
    // A second caller while the user still decides gets false at once.
    await expect(api.ensureNotificationPermission()).resolves.toBe(false);
    answer.resolve('granted');
    await expect(first).resolves.toBe(true);
    expect(shell.calls.map((c) => c.cmd)).toEqual(['plugin:notification|is_permission_granted']);
    expect(request).toHaveBeenCalledTimes(1);

    await expect(api.ensureNotificationPermission()).resolves.toBe(true);
    expect(request).toHaveBeenCalledTimes(1);
  });

  it('remembers a refusal for the life of the page', async () => {
    installFakeShell();
    const request = stubWebNotification('default', Promise.resolve('denied'));
    const api = await loadApi();
    await expect(api.ensureNotificationPermission()).resolves.toBe(false);
    await expect(api.ensureNotificationPermission()).resolves.toBe(false);
    expect(request).toHaveBeenCalledTimes(1);
  });

  it('counts a failure as a refusal', async () => {
    const shell = installFakeShell();
    shell.answer = () => {
      throw 'not allowed';
    };
    stubWebNotification('default', Promise.resolve('granted'));
    const api = await loadApi();
    await expect(api.ensureNotificationPermission()).resolves.toBe(false);
  });

  it('is false outside the shell', async () => {
    removeFakeShell();
    stubWebNotification('granted', Promise.resolve('granted'));
    const api = await loadApi();
    await expect(api.ensureNotificationPermission()).resolves.toBe(false);
  });
});

describe('daily-limit notifications', () => {
  async function withPermission(granted: boolean): Promise<{ shell: FakeShell; api: Api }> {
    const shell = installFakeShell();
    vi.stubGlobal('Notification', { permission: granted ? 'granted' : 'denied', requestPermission: vi.fn() });
    return { shell, api: await loadApi() };
  }

  it.each([
    [
      'notifySoftBlock',
      (api: Api) => api.notifySoftBlock('Slack', 60, 61),
      'Time for a break',
      "You've used 61m of your 60-min limit on Slack today.",
    ],
    [
      'notifyHardBlock',
      (api: Api) => api.notifyHardBlock('Slack', 60, 62),
      'Closed Slack',
      'Hit your 60-min daily limit (62m). Open Quorvel to adjust.',
    ],
    [
      'notifyHardBlockWarning',
      (api: Api) => api.notifyHardBlockWarning('Slack', 10),
      'Closing Slack',
      'Hitting your daily limit. Closing in 10s — open Quorvel to cancel or extend.',
    ],
  ])('%s shows its title and body', async (_fn, notify, title, body) => {
    const { shell, api } = await withPermission(true);
    await notify(api);
    expect(shell.calls).toEqual([{ cmd: 'plugin:notification|notify', args: { options: { title, body } } }]);
  });

  it('shows nothing without permission', async () => {
    const { shell, api } = await withPermission(false);
    await api.notifySoftBlock('Slack', 60, 61);
    expect(shell.calls).toEqual([]);
  });

  it.each([
    ['notifySoftBlock', (api: Api) => api.notifySoftBlock('A', 1, 2), '[focus] soft block notification failed:'],
    ['notifyHardBlock', (api: Api) => api.notifyHardBlock('A', 1, 2), '[focus] hard block notification failed:'],
    [
      'notifyHardBlockWarning',
      (api: Api) => api.notifyHardBlockWarning('A', 10),
      '[focus] hard block warning notification failed:',
    ],
  ])('%s only warns when the shell cannot show it', async (_fn, notify, tag) => {
    const { shell, api } = await withPermission(true);
    shell.answer = () => {
      throw 'notification daemon gone';
    };
    await expect(notify(api)).resolves.toBeUndefined();
    expect(warn).toHaveBeenCalledWith(tag, 'notification daemon gone');
  });
});

describe('notices without a notification service', () => {
  async function withoutService(): Promise<{ shell: FakeShell; api: Api }> {
    const shell = installFakeShell();
    vi.stubGlobal('Notification', { permission: 'granted', requestPermission: vi.fn() });
    shell.answer = (cmd) => {
      if (cmd === 'plugin:notification|notify') throw 'notifications are not available';
      return null;
    };
    return { shell, api: await loadApi() };
  }

  async function toastsNow() {
    const { useToasts } = await import('../stores/toasts');
    return useToasts.getState().toasts.map(({ kind, title, body }) => ({ kind, title, body }));
  }

  it('shows each notice in the window and warns once', async () => {
    const { api } = await withoutService();
    await api.notifySoftBlock('Slack', 60, 61);
    await api.notifyHardBlockWarning('Slack', 10);
    // The banner already says "Closed Slack" in the toasts' corner: no toast over it.
    await api.notifyHardBlock('Slack', 60, 62);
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
    const { api } = await withoutService();
    const { useDnd } = await import('../stores/dnd');
    const { useFocusSession } = await import('../stores/focusSession');
    useDnd.setState({ enabled: true });
    useFocusSession.setState({ active: true });
    await api.notifyHardBlockWarning('Slack', 10);
    expect((await toastsNow()).map((t) => t.title)).toEqual(['Closing Slack']);
  });

  it('shows nothing in the window when the desktop showed it', async () => {
    const shell = installFakeShell();
    vi.stubGlobal('Notification', { permission: 'granted', requestPermission: vi.fn() });
    const api = await loadApi();
    await api.notifySoftBlock('Slack', 60, 61);
    expect(shell.calls.map((c) => c.cmd)).toEqual(['plugin:notification|notify']);
    expect(await toastsNow()).toEqual([]);
  });
});

describe('isExtensionHeartbeatFresh', () => {
  const NOW = 1_700_000_000_000;

  it.each([
    ['never reported', 0, undefined, { fresh: false, lastHeartbeatAt: 0, ageMs: -1 }],
    ['exactly the limit old', NOW - 60_000, undefined, { fresh: true, lastHeartbeatAt: NOW - 60_000, ageMs: 60_000 }],
    ['one ms past the limit', NOW - 60_001, undefined, { fresh: false, lastHeartbeatAt: NOW - 60_001, ageMs: 60_001 }],
    ['within a given limit', NOW - 5_000, 10_000, { fresh: true, lastHeartbeatAt: NOW - 5_000, ageMs: 5_000 }],
    ['past a given limit', NOW - 15_000, 10_000, { fresh: false, lastHeartbeatAt: NOW - 15_000, ageMs: 15_000 }],
  ])('%s', async (_case, lastHeartbeat, maxAgeMs, expected) => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(NOW);
    const shell = installFakeShell();
    shell.answer = () => lastHeartbeat;
    const api = await loadApi();
    await expect(api.isExtensionHeartbeatFresh(maxAgeMs)).resolves.toEqual(expected);
    expect(shell.calls).toEqual([{ cmd: 'get_extension_status', args: {} }]);
  });

  it('is not fresh outside the shell', async () => {
    removeFakeShell();
    const api = await loadApi();
    const status = await api.isExtensionHeartbeatFresh();
    expect(status.fresh).toBe(false);
    expect(status.ageMs).toBe(-1);
  });
});

describe('letterTileDataUrl', () => {
  function decode(url: string): string {
    const prefix = 'data:image/svg+xml;base64,';
    expect(url.startsWith(prefix)).toBe(true);
    return atob(url.slice(prefix.length));
  }

  // Colours worked out by hand from the hash, including names whose hash goes negative.
  it.each([
    ['a', 'A', '#7ab87a'],
    ['Slack', 'S', '#5b8de8'],
    ['Spotify', 'S', '#e8b85b'],
    ['Telegram', 'T', '#e87a7a'],
    ['Obsidian', 'O', '#5b6ee8'],
    ['  ~9lives', '9', null],
    ['日本', '?', '#7ab87a'],
    ['', '?', null],
  ])('%j gets the letter %s and colour %s', async (name, letter, colour) => {
    const api = await loadApi();
    const svg = decode(api.letterTileDataUrl(name));
    expect(svg).toContain('viewBox="0 0 64 64"');
    expect(svg).toMatch(new RegExp(`>${letter.replace('?', '\\?')}</text>`));
    if (colour) expect(svg).toContain(`fill="${colour}"`);
  });

  it('gives the same address for the same name and different ones for different names', async () => {
    const api = await loadApi();
    expect(api.letterTileDataUrl('Figma')).toBe(api.letterTileDataUrl('Figma'));
    expect(api.letterTileDataUrl('Figma')).not.toBe(api.letterTileDataUrl('Steam'));
  });
});

describe('errors', () => {
  it.each([
    ['a backend text', 'database is locked', 'database is locked'],
    ['an Error', new Error('boom'), 'Error: boom'],
    ['a number', 42, '42'],
  ])('%s becomes the message', async (_case, error, message) => {
    const api = await loadApi();
    expect(api.parseApiError(error)).toEqual({ kind: 'other', message });
    expect(api.apiErrorToMessage(error)).toBe(message);
  });
});
