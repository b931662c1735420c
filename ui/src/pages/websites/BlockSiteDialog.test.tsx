// A timed block can be locked until its end: the box shows for timed choices only, and the
// lock travels with the block to the backend.

import { act, cleanup, render, screen } from '@testing-library/react';
import { MotionGlobalConfig } from 'motion/react';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

import { installFakeShell, removeFakeShell, type FakeShell } from '../../test/fakeShell';
import { click } from '../../test/react';

let shell: FakeShell;

beforeAll(() => {
  MotionGlobalConfig.skipAnimations = true;
});
afterAll(() => {
  MotionGlobalConfig.skipAnimations = false;
});
beforeEach(() => {
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(new Date(2026, 2, 9, 22, 0, 0));
  shell = installFakeShell();
});
afterEach(() => {
  cleanup();
  removeFakeShell();
  vi.useRealTimers();
});

const lockBox = () => screen.queryByRole('checkbox', { name: 'Locked until the end' }) as HTMLInputElement | null;
const button = (name: string) => screen.getByRole('button', { name });

async function renderDialog() {
  vi.resetModules();
  const { BlockSiteDialog } = await import('./BlockSiteDialog');
  const onSave = vi.fn(async (_domain: string, _minutes: number, _locked: boolean) => {});
  const view = render(<BlockSiteDialog domain="reddit.com" onClose={() => {}} onSave={onSave} />);
  return { onSave, BlockSiteDialog, view };
}

describe('locking a timed block', () => {
  it.each([
    ['2h', true, 120, true],
    ['2h', false, 120, false],
    ['Until midnight tonight', true, 120, true],
    ['Always', null, 0, false],
  ])('%s, lock ticked: %s', async (choice, tick, minutes, locked) => {
    const { onSave } = await renderDialog();
    await click(button(choice));
    if (tick === null) {
      expect(lockBox()).toBeNull();
    } else {
      expect(lockBox()?.checked).toBe(false);
      if (tick) await click(lockBox() as HTMLInputElement);
    }
    await click(button('Block site'));
    expect(onSave).toHaveBeenCalledWith('reddit.com', minutes, locked);
  });

  it('a lock ticked, then "Always" chosen, is not sent; a new opening starts unticked', async () => {
    const { onSave, BlockSiteDialog, view } = await renderDialog();
    await click(lockBox() as HTMLInputElement);
    await click(button('Always'));
    await click(button('Block site'));
    expect(onSave).toHaveBeenLastCalledWith('reddit.com', 0, false);

    await act(async () => view.rerender(<BlockSiteDialog domain={null} onClose={() => {}} onSave={onSave} />));
    await act(async () => view.rerender(<BlockSiteDialog domain="x.com" onClose={() => {}} onSave={onSave} />));
    expect(lockBox()?.checked).toBe(false);
  });
});

describe('sending the block', () => {
  // The bridge is found when the api loads: load it with this test's shell.
  beforeEach(() => vi.resetModules());

  it.each([
    [false, 60, { site: 'reddit.com', durationMinutes: 60, locked: false }, 'Comes back on its own in 1 h.'],
    [true, 60, { site: 'reddit.com', durationMinutes: 60, locked: true }, 'Locked: comes back on its own in 1 h, not before.'],
  ])('locked %s', async (locked, minutes, args, body) => {
    const { blockSite } = await import('./siteActions');
    const { useToasts } = await import('../../stores/toasts');
    await blockSite('reddit.com', minutes, locked);
    // The news of the block reads the list: no read of its own.
    expect(shell.calls.map((c) => c.cmd)).toEqual(['block_blocked_site_temporarily']);
    expect(shell.calls.map((c) => c.args)).toEqual([args]);
    expect(useToasts.getState().toasts.map((t) => t.body)).toEqual([body]);
  });

  it('a refused lock (the site is locked already) says why', async () => {
    shell.answer = () => Promise.reject('reddit.com is locked until 23:00. It can\'t be unblocked before then.');
    const { blockSite } = await import('./siteActions');
    const { useToasts } = await import('../../stores/toasts');
    await blockSite('reddit.com', 60, true);
    expect(useToasts.getState().toasts.map((t) => t.kind)).toEqual(['error']);
  });
});
