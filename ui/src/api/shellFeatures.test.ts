// Event subscriptions, the heartbeat test and letter tiles.

import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { installFakeShell, removeFakeShell } from '../test/fakeShell';

type Api = typeof import('./index');

async function loadApi(): Promise<Api> {
  vi.resetModules();
  return import('./index');
}

beforeEach(() => {
  vi.spyOn(console, 'warn').mockImplementation(() => {});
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
