import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { installFakeShell, removeFakeShell, type FakeShell } from '../test/fakeShell';

let shell: FakeShell;

async function load() {
  vi.resetModules();
  return import('./blocklist');
}

beforeEach(() => {
  shell = installFakeShell();
});

afterEach(() => {
  removeFakeShell();
});

const row = (id: number, domain: string) => ({ id, domain, added_at: '2026-03-09 10:00:00' });

describe('applyStoredBlocklist', () => {
  it('applies exactly the domains stored now, read afresh on every call', async () => {
    const { applyStoredBlocklist } = await load();
    let stored = [row(1, 'reddit.com'), row(2, 'x.com')];
    shell.answer = (cmd) => (cmd === 'list_blocked_websites' ? stored : null);

    await applyStoredBlocklist();
    stored = [row(2, 'x.com')];
    await applyStoredBlocklist();

    expect(shell.calls.map((c) => [c.cmd, c.args])).toEqual([
      ['list_blocked_websites', {}],
      ['apply_website_blocklist', { domains: ['reddit.com', 'x.com'] }],
      ['list_blocked_websites', {}],
      ['apply_website_blocklist', { domains: ['x.com'] }],
    ]);
  });

  it('applies an empty list only when the stored list is empty', async () => {
    const { applyStoredBlocklist } = await load();
    shell.answer = (cmd) => (cmd === 'list_blocked_websites' ? [] : null);
    await applyStoredBlocklist();
    expect(shell.calls.at(-1)).toEqual({ cmd: 'apply_website_blocklist', args: { domains: [] } });
  });

  it.each([
    ['the read fails', () => Promise.reject('database is locked'), 'database is locked'],
    ['the read answers nothing', () => null, 'Could not read the stored blocklist'],
  ])('rejects and applies nothing when %s', async (_case, read, error) => {
    const { applyStoredBlocklist } = await load();
    shell.answer = (cmd) => (cmd === 'list_blocked_websites' ? read() : null);
    await expect(applyStoredBlocklist()).rejects.toBe(error);
    expect(shell.calls.map((c) => c.cmd)).toEqual(['list_blocked_websites']);
  });

  it('passes on the failure of the apply itself', async () => {
    const { applyStoredBlocklist } = await load();
    shell.answer = (cmd) =>
      cmd === 'list_blocked_websites' ? [row(1, 'a.com')] : Promise.reject('Access is denied. (os error 5) permission');
    await expect(applyStoredBlocklist()).rejects.toBe('Access is denied. (os error 5) permission');
  });
});
