import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import type { SiteTime, WebsiteSuggestion } from '../../api';
import { deferred, flush, installFakeShell, removeFakeShell, type FakeShell } from '../../test/fakeShell';

let shell: FakeShell;

const SUGGESTION: WebsiteSuggestion = {
  domain: 'Reddit.com',
  visit_count: 14,
  last_visit_at: '2026-03-09 22:10:00',
  browsers: ['chrome'],
  kind: 'high_usage',
};

const SITES: SiteTime[] = [{ date: '2026-03-09', domain: 'reddit.com', seconds: 2700, last_seen_at: '' }];

async function renderCard(suggestion: WebsiteSuggestion = SUGGESTION) {
  vi.resetModules();
  const { SuggestionCard } = await import('./SuggestionCard');
  const { useToasts } = await import('../../stores/toasts');
  const onBlocked = vi.fn();
  const onRemove = vi.fn();
  render(<SuggestionCard suggestion={suggestion} todaySites={SITES} onBlocked={onBlocked} onRemove={onRemove} />);
  const toasts = () =>
    useToasts.getState().toasts.map(({ kind, title, body, durationMs }) => ({ kind, title, body, durationMs }));
  return { onBlocked, onRemove, toasts };
}

async function click(name: string) {
  await act(async () => {
    fireEvent.click(screen.getByRole('button', { name }));
    await flush();
    await flush();
  });
}

// Answers the blocklist commands; `apply` decides the hosts-file write.
function blocklistShell(apply: () => unknown, add: () => unknown = () => null) {
  shell.answer = (cmd) => {
    if (cmd === 'add_blocked_website') return add();
    if (cmd === 'apply_stored_blocklist') return apply();
    return null;
  };
}

beforeEach(() => {
  shell = installFakeShell();
});

afterEach(() => {
  cleanup();
  removeFakeShell();
});

describe('SuggestionCard', () => {
  it.each([
    [
      'high_usage',
      'Heads up',
      'Reddit.com — 14 visits today',
      "You've been on this site a lot. Want to block it during work hours?",
    ],
    [
      'high_frequency',
      'Heads up',
      'Reddit.com — 14 visits today',
      'You keep opening this. Want to set a work-hours block?',
    ],
    [
      'late_night',
      'Wind down',
      'Reddit.com — after 9pm',
      "It's late and you've still got this site open. Want a wind-down block for 9pm to 9am?",
    ],
  ] as const)('words a %s suggestion', async (kind, eyebrow, headline, body) => {
    await renderCard({ ...SUGGESTION, kind });
    for (const text of [eyebrow, headline, body, '45 m on it today']) expect(screen.getByText(text)).toBeTruthy();
  });

  it('blocks the domain, has the backend apply the stored blocklist and goes', async () => {
    blocklistShell(() => null);
    const { onBlocked, onRemove, toasts } = await renderCard();
    await click('Block it');

    expect(shell.calls.map((c) => [c.cmd, c.args])).toEqual([
      ['add_blocked_website', { domain: 'Reddit.com' }],
      ['apply_stored_blocklist', {}],
    ]);
    expect(onBlocked).toHaveBeenCalledWith('reddit.com');
    expect(onRemove).toHaveBeenCalledTimes(1);
    expect(toasts()).toEqual([
      {
        kind: 'success',
        title: 'Blocked Reddit.com',
        body: 'Added to blocklist and applied to the hosts file.',
        durationMs: 4000,
      },
    ]);
  });

  it.each([
    [
      'needs administrator rights',
      'Access denied: permission to write the hosts file',
      {
        kind: 'info',
        title: 'Added Reddit.com to your blocklist',
        body: "Allow Quorvel's request for permission to apply the blocklist system-wide.",
        durationMs: 7000,
      },
    ],
    [
      'fails otherwise',
      'disk full',
      { kind: 'error', title: 'Could not apply blocklist', body: 'disk full', durationMs: 6000 },
    ],
  ])('still goes when the hosts file %s', async (_case, error, toast) => {
    blocklistShell(() => Promise.reject(error));
    const { onBlocked, onRemove, toasts } = await renderCard();
    await click('Block it');
    expect(onBlocked).toHaveBeenCalledWith('reddit.com');
    expect(onRemove).toHaveBeenCalledTimes(1);
    expect(toasts()).toEqual([toast]);
  });

  it('stays when the domain could not be stored', async () => {
    blocklistShell(() => null, () => Promise.reject('UNIQUE constraint failed'));
    const { onBlocked, onRemove, toasts } = await renderCard();
    await click('Block it');
    expect(shell.calls.map((c) => c.cmd)).toEqual(['add_blocked_website']);
    expect(onBlocked).not.toHaveBeenCalled();
    expect(onRemove).not.toHaveBeenCalled();
    expect(toasts()).toEqual([
      { kind: 'error', title: 'Could not block the domain', body: 'UNIQUE constraint failed', durationMs: 6000 },
    ]);
  });

  it.each([
    ['Not now', 'snooze', "We won't suggest Reddit.com again for 24 hours."],
    ["Don't ask again", 'forever', "We won't suggest Reddit.com again."],
  ])('"%s" dismisses it (%s)', async (button, kind, body) => {
    const { onRemove, toasts } = await renderCard();
    await click(button);
    expect(shell.calls).toEqual([{ cmd: 'dismiss_website_suggestion', args: { domain: 'Reddit.com', kind } }]);
    expect(onRemove).toHaveBeenCalledTimes(1);
    expect(toasts()).toEqual([{ kind: 'info', title: 'Got it', body, durationMs: 4000 }]);
  });

  it('stays when a dismissal fails', async () => {
    shell.answer = () => Promise.reject('database is locked');
    const { onRemove, toasts } = await renderCard();
    await click('Not now');
    expect(onRemove).not.toHaveBeenCalled();
    expect(toasts()).toEqual([{ kind: 'error', title: 'Could not save', body: 'database is locked', durationMs: 6000 }]);
  });

  it('disables all three answers while one runs', async () => {
    const pending = deferred<unknown>();
    shell.answer = () => pending.promise;
    await renderCard();
    await click("Don't ask again");
    const buttons = screen.getAllByRole('button');
    expect(buttons.map((b) => (b as HTMLButtonElement).disabled)).toEqual([true, true, true]);
    await act(async () => {
      pending.resolve(1);
      await flush();
    });
    expect(screen.getAllByRole('button').every((b) => !(b as HTMLButtonElement).disabled)).toBe(true);
  });
});
