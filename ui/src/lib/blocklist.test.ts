import { act, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { installFakeShell, removeFakeShell, type FakeShell } from '../test/fakeShell';
import { needsElevation } from './blocklist';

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

describe('applyStoredBlocklist', () => {
  it('has the backend apply the list it stores, with no read of its own', async () => {
    const { applyStoredBlocklist } = await load();
    await applyStoredBlocklist();
    expect(shell.calls.map((c) => [c.cmd, c.args])).toEqual([['apply_stored_blocklist', {}]]);
  });

  it('passes on the failure of the apply', async () => {
    const { applyStoredBlocklist } = await load();
    shell.answer = () => Promise.reject('Access is denied. (os error 5) permission');
    await expect(applyStoredBlocklist()).rejects.toBe('Access is denied. (os error 5) permission');
  });
});

describe('temporary unblocks', () => {
  const NOW = Date.UTC(2026, 2, 9, 10, 0, 0);
  const inSeconds = (s: number) => NOW / 1000 + s;

  it.each([
    [null, 0],
    [inSeconds(-1), 0],
    [inSeconds(0), 0],
    [inSeconds(1), 1],
    [inSeconds(60), 1],
    [inSeconds(61), 2],
    [inSeconds(15 * 60), 15],
    [inSeconds(120 * 60), 120],
  ])('an unblock ending at %s has %s minutes left', async (until, minutes) => {
    const { unblockMinutesLeft } = await load();
    expect(unblockMinutesLeft(until, NOW)).toBe(minutes);
  });

  it('the clock moves the shown figure down minute by minute and stops at the end', async () => {
    vi.useFakeTimers({ toFake: ['Date', 'setTimeout', 'clearTimeout'] });
    vi.setSystemTime(NOW);
    try {
      const { unblockedText, unblockMinutesLeft, useUnblockClock } = await load();
      const until = inSeconds(2 * 60 + 30);
      const seen: string[] = [];
      renderHook(() => {
        const now = useUnblockClock([null, until]);
        const left = unblockMinutesLeft(until, now);
        seen.push(left > 0 ? unblockedText(left) : 'Blocked');
      });
      for (let i = 0; i < 12; i++) {
        await act(async () => {
          vi.advanceTimersByTime(15 * 1000);
        });
      }
      expect([...new Set(seen)]).toEqual([
        'Unblocked · 3 min left',
        'Unblocked · 2 min left',
        'Unblocked · 1 min left',
        'Blocked',
      ]);
      // Nothing ahead: no timer is left waiting.
      expect(vi.getTimerCount()).toBe(0);
    } finally {
      vi.useRealTimers();
    }
  });
});

describe('needsElevation', () => {
  it.each([
    // What the backend says when the hosts file needs rights (each platform's hint).
    ["permission denied: writing to /etc/hosts requires elevated permissions. Applying the blocklist needs the administrator's approval: accept the system's authentication prompt (polkit) when it appears, or install pkexec if none appears.", true],
    ['permission denied: writing to C:\\Windows\\System32\\drivers\\etc\\hosts requires elevated permissions. Re-launch Quorvel as administrator to apply the blocklist.', true],
    ['Access is denied. (os error 5)', true],
    ['Permission denied', true],
    ['Run Quorvel as Administrator', true],
    // A lock is kept by the program, not by the system: rights change nothing.
    ['permission denied: reddit.com is locked until 23:00. Its block can be made longer, not shorter or unlocked.', false],
    ["permission denied: x.com is locked until Tue 09:15. It can't be unblocked before then.", false],
    ['io error: the hosts helper failed (exit status 1): disk full', false],
    ['database is locked', false],
    ['', false],
  ])('%j: %s', (text, expected) => {
    expect(needsElevation(text)).toBe(expected);
  });
});
