import { act, cleanup, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { deferred, flush, installFakeShell, removeFakeShell, type FakeShell } from '../../test/fakeShell';
import type { SiteRow } from './rows';

let shell: FakeShell;

const row = (domain: string): SiteRow => ({
  key: domain,
  domain,
  displayName: domain,
  todaySeconds: 0,
  lastDate: '',
  visitCount: 0,
  browserLabel: '',
  blockedRow: null,
  hasTimeData: false,
});

async function renderLine(domain: string, { blocked = false, menuOpen = false } = {}) {
  vi.resetModules();
  const { SiteRowView } = await import('./SiteRowView');
  const noop = () => {};
  const blockedRow = blocked ? { id: 1, domain, added_at: '2026-03-09 08:00:00', unblocked_until: null } : null;
  const view = render(
    <ul>
      <SiteRowView
        row={{ ...row(domain), blockedRow }}
        index={0}
        today="2026-03-09"
        now={Date.now()}
        menuOpen={menuOpen}
        onBlock={noop}
        onToggleMenu={noop}
        onCloseMenu={noop}
        onUnblock={noop}
      />
    </ul>,
  );
  return view.container.querySelector('.site-row__icon') as HTMLElement;
}

beforeEach(() => {
  shell = installFakeShell();
});

afterEach(() => {
  cleanup();
  removeFakeShell();
});

describe('the icon of a line', () => {
  it.each([
    // Brand tiles take the brand's colour, not the catalogue's.
    ['youtube.com', 'YouTube', 'rgb(255, 0, 0)'],
    ['x.com', 'X', 'rgb(0, 0, 0)'],
    // Other catalogue services: a tile in the service's colour.
    ['instagram.com', 'Instagram', 'rgb(236, 72, 153)'],
    ['mail.google.com', 'Gmail', 'rgb(239, 68, 68)'],
  ])('%s is drawn as a tile labelled %s in %s, without asking for a favicon', async (domain, label, colour) => {
    const icon = await renderLine(domain);
    const tile = icon.querySelector('[role="img"]') as HTMLElement;
    expect(tile.getAttribute('aria-label')).toBe(label);
    expect(tile.style.background).toBe(colour);
    expect(shell.calls.filter((c) => c.cmd === 'fetch_favicon')).toEqual([]);
  });

  it('shows a dimmed globe while the favicon loads, then the favicon', async () => {
    const answer = deferred<string | null>();
    shell.answer = (cmd) => (cmd === 'fetch_favicon' ? answer.promise : null);
    const icon = await renderLine('example.org');
    expect(icon.querySelector('.site-row__globe--loading')).not.toBeNull();

    await act(async () => {
      answer.resolve('data:image/png;base64,AAAA');
      await flush();
    });
    expect(icon.querySelector('img')?.getAttribute('src')).toBe('data:image/png;base64,AAAA');
  });

  it('keeps a plain globe when the site has no favicon', async () => {
    shell.answer = () => null;
    const icon = await renderLine('example.net');
    await act(flush);
    expect(icon.querySelector('img')).toBeNull();
    expect(icon.querySelector('.site-row__globe:not(.site-row__globe--loading)')).not.toBeNull();
  });
});

describe('the rule pill', () => {
  // A native tooltip over the open menu would hide its first entry.
  it.each([
    ['an unblocked site', { blocked: false, menuOpen: false }, 'Block this site', 'Block this site'],
    ['a blocked site', { blocked: true, menuOpen: false }, 'Unblock this site', 'Click for unblock options'],
    ['a blocked site with its menu open', { blocked: true, menuOpen: true }, 'Unblock this site', null],
  ])('of %s reads as a user would', async (_case, state, label, tooltip) => {
    await renderLine('example.org', state);
    const pill = document.querySelector('.site-row__rule > button') as HTMLButtonElement;
    expect(pill.getAttribute('aria-label')).toBe(label);
    expect(pill.getAttribute('title')).toBe(tooltip);
    if (state.menuOpen) expect(document.querySelector('[role="menu"]')?.textContent).toContain('For 5 minutes');
  });
});
