import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import type { App } from '../../api';
import { usePage } from '../../stores/page';
import type { AppRow, SiteRow, TodayRow } from './rows';
import { TopList } from './TopList';

const appRow = (name: string, seconds: number): AppRow => ({
  kind: 'app',
  name,
  seconds,
  bundle_id: `c:\\apps\\${name.toLowerCase()}.exe`,
  is_tracked: true,
});

const siteRow = (domain: string, seconds: number, blocked = false): SiteRow => ({
  kind: 'site',
  name: domain,
  seconds,
  domain,
  last_seen_at: '',
  blocked,
});

const tracked = (bundle_id: string, daily_limit_minutes: number | null): App => ({
  id: 7,
  bundle_id,
  display_name: 'x',
  category: 'work',
  daily_limit_minutes,
  block_mode: 'soft',
  daily_limit_extra_minutes: 0,
  daily_limit_extra_date: null,
  block_days_of_week: 127,
  block_warning_minutes: 5,
});

function rowsOf(n: number): TodayRow[] {
  return Array.from({ length: n }, (_, i) => appRow(`Tool${i}`, 600 - i));
}

function renderList(rows: readonly TodayRow[], extra: { loaded?: boolean; apps?: App[] } = {}) {
  const onEditLimit = vi.fn();
  const onBlock = vi.fn(() => Promise.resolve());
  render(<TopList rows={rows} loaded apps={[]} unblocks={new Map()} now={Date.now()} onEditLimit={onEditLimit} onBlock={onBlock} {...extra} />);
  return { onEditLimit, onBlock };
}

const shownNames = () => [...document.querySelectorAll('.top-list__rows .row-title')].map((e) => e.textContent);

beforeEach(() => {
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  usePage.setState({ page: 'dashboard' });
});

afterEach(() => cleanup());

describe('TopList', () => {
  it.each([
    [false, "Loading today's apps and sites…"],
    [true, 'No app or site time today.'],
  ])('with loaded %s and no rows reads "%s"', (loaded, text) => {
    renderList([], { loaded });
    expect(screen.getByText(text)).toBeTruthy();
  });

  it('shows 5 of 6 rows with a footer that expands, collapses and leads to the apps page', () => {
    renderList(rowsOf(6));
    expect(shownNames()).toEqual(['Tool0', 'Tool1', 'Tool2', 'Tool3', 'Tool4']);
    expect(screen.getByText('Showing 5 of 6')).toBeTruthy();

    fireEvent.click(screen.getByRole('button', { name: 'Show all 6' }));
    expect(shownNames()).toHaveLength(6);
    expect(screen.getByText('Showing 6 of 6')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Show less' }));
    expect(shownNames()).toHaveLength(5);

    fireEvent.click(screen.getByRole('button', { name: 'See apps page' }));
    expect(usePage.getState().page).toBe('apps');
  });

  it('has no footer with 5 rows', () => {
    renderList(rowsOf(5));
    expect(shownNames()).toHaveLength(5);
    expect(screen.queryByText(/^Showing/)).toBeNull();
    expect(screen.queryByRole('button', { name: /Show all/ })).toBeNull();
  });

  it('shows at most 50 rows when expanded', () => {
    renderList(rowsOf(60));
    fireEvent.click(screen.getByRole('button', { name: 'Show all 60' }));
    expect(shownNames()).toHaveLength(50);
    expect(screen.getByText('Showing 50 of 60')).toBeTruthy();
  });

  it("gives each row its time and its share of every row's time, shown or not", () => {
    const rest = rowsOf(4).map((r) => ({ ...r, seconds: 450 }));
    renderList([appRow('Slack', 3600), siteRow('example.org', 1800), ...rest]);
    const rowOf = (name: string) => screen.getByText(name, { selector: '.row-title' }).closest('li') as HTMLElement;
    expect(within(rowOf('Slack')).getByText('1 h')).toBeTruthy();
    expect(within(rowOf('Slack')).getByText('50%')).toBeTruthy();
    expect(within(rowOf('example.org')).getByText('25%')).toBeTruthy();
    // The fifth row is shown, the sixth is not; both count in the shares.
    expect(within(rowOf('Tool2')).getByText('6%')).toBeTruthy();
  });

  it('opens the limit dialog for an app with its tracked app, and shows the limit or "Over limit"', () => {
    const slack = appRow('Slack', 3660);
    const code = appRow('Code', 600);
    const apps = [tracked('d:\\other\\slack.exe', 60), tracked('c:\\apps\\code.exe', 60)];
    const { onEditLimit } = renderList([slack, code, appRow('Notes', 60)], { apps });

    const over = screen.getByRole('button', { name: 'Slack is over its limit — change the limit' });
    expect(over.textContent).toBe('Over limit');
    expect(screen.getByRole('button', { name: 'Edit the limit on Code, currently 1 h every day' }).textContent).toBe(
      '1 h every day',
    );
    const unset = screen.getByRole('button', { name: 'Set a limit on Notes' });
    expect(unset.getAttribute('title')).toBe('No time limit on Notes. Click to set one.');

    fireEvent.click(over);
    fireEvent.click(unset);
    expect(onEditLimit.mock.calls).toEqual([
      [slack, apps[0]],
      [expect.objectContaining({ name: 'Notes' }), null],
    ]);
  });

  it('offers to block a site, and marks a blocked one', async () => {
    const { onBlock } = renderList([siteRow('example.org', 60), siteRow('reddit.com', 30, true)]);
    const block = screen.getByRole('button', { name: 'Block example.org' });
    expect(block.getAttribute('title')).toBe('Write this domain to the hosts file');
    expect(screen.queryByRole('button', { name: 'Block reddit.com' })).toBeNull();
    expect(screen.getByText('Blocked')).toBeTruthy();

    await act(async () => {
      fireEvent.click(block);
    });
    expect(onBlock).toHaveBeenCalledWith('example.org');
  });
});
