// Today shows a locked focus session and each locked timed block while its lock holds, with
// the time left, and follows the backend's news that its settings (where both are held) changed.

import { act, cleanup, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { installFakeShell, removeFakeShell, type FakeShell } from '../../test/fakeShell';
import { settle } from '../../test/react';

const NOW = new Date(2026, 2, 4, 9, 0).getTime();
const MIN = 60_000;

let shell: FakeShell;
let held: unknown;
let locks: unknown[];

const view = (over: Record<string, unknown> = {}) => ({
  profile_id: 3,
  name: 'Exam prep',
  locked: true,
  locked_until_ms: NOW + 25 * MIN,
  app_ids: [4],
  sites: ['reddit.com', 'x.com'],
  phase: 'focus',
  blocking: true,
  ...over,
});

const card = () => screen.queryByTestId('locked-block')?.textContent ?? null;

async function renderCard() {
  vi.resetModules();
  const { LockedBlockCard } = await import('./LockedBlockCard');
  render(<LockedBlockCard />);
  await settle();
}

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['Date', 'setInterval', 'clearInterval'] });
  vi.setSystemTime(NOW);
  held = view();
  locks = [];
  shell = installFakeShell();
  shell.answer = (cmd) => (cmd === 'get_focus_block' ? held : cmd === 'list_locks' ? locks : null);
});

afterEach(() => {
  cleanup();
  removeFakeShell();
  vi.useRealTimers();
});

describe('the locked session on Today', () => {
  it.each([
    ['a locked focus phase', view(), 'Exam prep is locked · 25 min leftBlocking 2 sites and 1 program.'],
    ['a locked break', view({ phase: 'break', app_ids: [] }), 'Exam prep is locked · 25 min leftBlocks while focusing: 2 sites.'],
    ['over an hour to go', view({ locked_until_ms: new Date(2026, 2, 4, 14, 30).getTime() }), 'Exam prep is locked · until 14:30Blocking 2 sites and 1 program.'],
    ['into tomorrow', view({ locked_until_ms: new Date(2026, 2, 5, 8, 5).getTime() }), 'Exam prep is locked · until Thu 08:05Blocking 2 sites and 1 program.'],
    ['an unlocked session', view({ locked: false }), null],
    ['no session', null, null],
  ])('%s', async (_case, answer, text) => {
    held = answer;
    await renderCard();
    expect(card()).toBe(text);
  });

  it('counts down, and goes when the lock ends', async () => {
    await renderCard();
    await act(async () => {
      vi.advanceTimersByTime(10 * MIN);
    });
    expect(card()).toContain('15 min left');
    await act(async () => {
      vi.advanceTimersByTime(15 * MIN);
    });
    expect(card()).toBeNull();
  });

  it('shows each locked timed block of a site beside the session, until its lock ends', async () => {
    held = null;
    locks = [
      { source: 'timed_block', name: 'youtube.com', until_ms: NOW + 20 * MIN },
      { source: 'timed_block', name: 'reddit.com', until_ms: NOW + 90 * MIN },
    ];
    await renderCard();
    const sites = () => screen.queryAllByTestId('locked-site').map((el) => el.textContent);
    expect(card()).toBeNull();
    expect(sites()).toEqual([
      "youtube.com is locked · 20 min leftBlocked until then; it can't be unblocked or removed before.",
      "reddit.com is locked · until 10:30Blocked until then; it can't be unblocked or removed before.",
    ]);
    await act(async () => {
      vi.advanceTimersByTime(20 * MIN);
    });
    expect(sites()).toEqual([expect.stringContaining('reddit.com is locked · until 10:30')]);
  });

  it('reads again on news that the settings changed, and not on other news', async () => {
    held = null;
    await renderCard();
    expect(card()).toBeNull();
    held = view();
    const reads = () => shell.calls.filter((c) => c.cmd === 'get_focus_block').length;
    const before = reads();
    await act(async () => shell.emit('quorvel://data-changed', { kinds: ['schedules'] }));
    await settle();
    expect(reads()).toBe(before);
    await act(async () => shell.emit('quorvel://data-changed', { kinds: ['settings'] }));
    await settle();
    expect(reads()).toBe(before + 1);
    expect(card()).toContain('Exam prep is locked');
  });
});
