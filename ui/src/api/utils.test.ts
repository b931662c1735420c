import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { installFakeShell, removeFakeShell, type FakeShell } from '../test/fakeShell';
import type { ExtensionLink } from './types';

type Utils = typeof import('./utils');

const NOW = Date.UTC(2026, 2, 9, 9, 0, 0);
const MIN = 60_000;

let shell: FakeShell;
let utils: Utils;

beforeEach(async () => {
  shell = installFakeShell();
  vi.resetModules();
  utils = await import('./utils');
});

afterEach(() => {
  removeFakeShell();
});

describe('the state of the extension link', () => {
  const link = (verified_at: number, unverified_at: number): ExtensionLink => ({
    verified_at,
    unverified_at,
    needs_access: [],
  });

  it.each([
    ['no link read', null, 'none'],
    ['nothing ever', link(0, 0), 'none'],
    ['a keyed request just now', link(NOW, 0), 'verified'],
    ['a keyed request exactly 3 min ago', link(NOW - 3 * MIN, 0), 'verified'],
    ['a keyed request over 3 min ago', link(NOW - 3 * MIN - 1, 0), 'none'],
    ['only a keyless read lately', link(0, NOW - MIN), 'unverified'],
    ['a keyless read over 3 min ago', link(0, NOW - 3 * MIN - 1), 'none'],
    // Both lately: the keyed one vouches for the link, whichever came last.
    ['a keyless read after a keyed one', link(NOW - 2 * MIN, NOW - 1000), 'verified'],
    ['a keyless read lately and a keyed one long ago', link(NOW - 10 * MIN, NOW - 1000), 'unverified'],
  ] as const)('%s: %s', (_case, given, state) => {
    expect(utils.extensionLinkState(given, NOW)).toBe(state);
  });
});

describe('reading the extension setup', () => {
  const browser = (id: unknown, extra: Record<string, unknown> = {}) => ({
    id,
    name: `name of ${String(id)}`,
    found: true,
    system_install: false,
    native_host: true,
    ...extra,
  });

  it('keeps the browsers this page knows, in order, with every flag a plain true or false', async () => {
    shell.answer = () => ({
      link: { verified_at: NOW, unverified_at: -5, needs_access: ['firefox', 'safari', 'chromium'] },
      browsers: [
        browser('firefox', { system_install: true }),
        browser('opera'),
        browser('brave', { found: 1, native_host: 'yes' }),
        null,
        browser('edge', { name: '' }),
      ],
    });
    expect(await utils.readExtensionSetup()).toEqual({
      link: { verified_at: NOW, unverified_at: 0, needs_access: ['firefox', 'chromium'] },
      browsers: [
        { id: 'firefox', name: 'name of firefox', found: true, system_install: true, native_host: true },
        { id: 'brave', name: 'name of brave', found: false, system_install: false, native_host: false },
        { id: 'edge', name: 'edge', found: true, system_install: false, native_host: true },
      ],
    });
    expect(shell.calls.map((c) => c.cmd)).toEqual(['get_extension_setup']);
  });

  it('keeps the browsers the extension is installed for that this page knows, and leaves a missing list out', async () => {
    shell.answer = () => ({ browsers: [], installed_for: ['chromium', 'opera', 7, 'firefox'] });
    expect((await utils.readExtensionSetup())?.installed_for).toEqual(['firefox', 'chromium']);
    shell.answer = () => ({ browsers: [], installed_for: 'firefox' });
    expect(await utils.readExtensionSetup()).not.toHaveProperty('installed_for');
  });

  it.each([
    ['no answer', null],
    ['a number', 3],
    ['no browser list', { link: { verified_at: NOW } }],
  ])('answers null for %s', async (_case, answer) => {
    shell.answer = () => answer;
    expect(await utils.readExtensionSetup()).toBeNull();
  });

  it('reads a missing link as none, and rejects with the backend text', async () => {
    shell.answer = () => ({ browsers: [] });
    expect(await utils.readExtensionSetup()).toEqual({
      link: { verified_at: 0, unverified_at: 0, needs_access: [] },
      browsers: [],
    });
    shell.answer = () => Promise.reject('the link is not running');
    await expect(utils.readExtensionSetup()).rejects.toBe('the link is not running');
  });
});
