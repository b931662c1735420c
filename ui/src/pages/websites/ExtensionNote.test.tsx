import { Profiler } from 'react';
import { cleanup, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { installFakeShell, removeFakeShell, type FakeShell } from '../../test/fakeShell';
import { settle } from '../../test/react';

const NOW = new Date(2026, 2, 9, 10, 0).getTime();
const UNVERIFIED = "The extension's link is unverified.";
const MISSING = 'The Chrome extension is not installed.';

let shell: FakeShell;
const setup = (unverifiedAt: number) => ({
  link: { verified_at: 0, unverified_at: unverifiedAt, needs_access: [] },
  browsers: [],
});
const reads = () => shell.calls.filter((c) => c.cmd === 'get_extension_setup').length;

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['Date', 'setInterval', 'clearInterval'] });
  vi.setSystemTime(NOW);
  shell = installFakeShell();
});

afterEach(() => {
  cleanup();
  removeFakeShell();
  vi.useRealTimers();
});

describe('the extension note', () => {
  // The page is left and shown again once the read's period has passed: it reads the link once more.
  it.each([
    ['the same link', () => setup(NOW - 60_000), 0, UNVERIFIED],
    ['a failed read', () => Promise.reject(new Error('gone')), 0, UNVERIFIED],
    ['a link gone stale', () => setup(0), 1, MISSING],
  ])('read again on coming back, with %s, renders again only if it changed', async (_case, again, renders, text) => {
    shell.answer = (cmd) => (cmd === 'get_extension_setup' ? setup(NOW - 60_000) : null);
    // Imported after the fake shell is in place, as the api reaches for it once.
    vi.resetModules();
    const { ExtensionNote } = await import('./ExtensionNote');
    const { PageActiveContext } = await import('../../hooks/useRefresh');
    const commits = { count: 0 };
    const view = (shown: boolean) => (
      <PageActiveContext.Provider value={shown}>
        <Profiler id="note" onRender={() => (commits.count += 1)}>
          <ExtensionNote />
        </Profiler>
      </PageActiveContext.Provider>
    );
    const { rerender } = render(view(true));
    await settle();
    expect(reads()).toBe(1);
    expect(screen.getByText(UNVERIFIED)).toBeTruthy();

    rerender(view(false));
    await settle();
    shell.answer = (cmd) => (cmd === 'get_extension_setup' ? again() : null);
    vi.setSystemTime(NOW + 31_000);
    const before = commits.count;
    rerender(view(true));
    await settle();
    expect(reads()).toBe(2);
    // The page coming back renders it once; an answer that changes something, once more.
    expect(commits.count - before).toBe(1 + renders);
    expect(screen.getByText(text)).toBeTruthy();
  });
});
