import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { deferred } from '../test/fakeShell';

const PAGE_MODULES = {
  dashboard: ['../pages/DashboardPage', 'DashboardPage'],
  apps: ['../pages/AppsPage', 'AppsPage'],
  websites: ['../pages/WebsitesPage', 'WebsitesPage'],
  schedule: ['../pages/SchedulePage', 'SchedulePage'],
  insights: ['../pages/InsightsPage', 'InsightsPage'],
  settings: ['../pages/SettingsPage', 'SettingsPage'],
  profile: ['../pages/ProfilePage', 'ProfilePage'],
} as const;

type PageId = keyof typeof PAGE_MODULES;

// A page with state of its own, so a remount would show.
function statefulPage(id: string) {
  return function Page() {
    const [text, setText] = useState('');
    return (
      <div data-testid={`page-${id}`}>
        <input aria-label={`${id} notes`} value={text} onChange={(e) => setText(e.target.value)} />
      </div>
    );
  };
}

function mockPages(overrides: Partial<Record<PageId, () => Promise<Record<string, unknown>>>> = {}) {
  for (const [id, [path, name]] of Object.entries(PAGE_MODULES) as [PageId, readonly [string, string]][]) {
    vi.doMock(path, overrides[id] ?? (() => ({ [name]: statefulPage(id) })));
  }
}

async function load() {
  const { PageHost } = await import('./PageHost');
  const pages = await import('./pages');
  return { PageHost, pages };
}

beforeEach(() => {
  vi.resetModules();
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});

afterEach(() => {
  cleanup();
  for (const [path] of Object.values(PAGE_MODULES)) vi.doUnmock(path);
});

const layerOf = (id: PageId) => document.querySelector(`[data-page="${id}"]`) as HTMLElement | null;

describe('PageHost', () => {
  it('mounts a page on its first visit and keeps it, with its state, while another is shown', async () => {
    mockPages();
    const { PageHost } = await load();
    const { rerender } = render(<PageHost page="dashboard" />);
    await screen.findByTestId('page-dashboard');
    expect(layerOf('apps')).toBeNull();

    rerender(<PageHost page="apps" />);
    const notes = (await screen.findByLabelText('apps notes')) as HTMLInputElement;
    fireEvent.change(notes, { target: { value: 'half-written thought' } });

    rerender(<PageHost page="dashboard" />);
    const hidden = layerOf('apps')!;
    expect(hidden.getAttribute('aria-hidden')).toBe('true');
    expect(hidden.hasAttribute('inert')).toBe(true);
    expect(hidden.style.pointerEvents).toBe('none');
    expect(layerOf('dashboard')!.getAttribute('aria-hidden')).toBeNull();

    rerender(<PageHost page="apps" />);
    expect(screen.getByLabelText('apps notes')).toBe(notes);
    expect(notes.value).toBe('half-written thought');
    // Layers follow the registry order, whatever the order of visits.
    expect([...document.querySelectorAll('[data-page]')].map((l) => l.getAttribute('data-page'))).toEqual([
      'dashboard',
      'apps',
    ]);
    expect(layerOf('websites')).toBeNull();
  });

  it('shows a loader while the module loads, and after a failed load until it is requested again', async () => {
    const firstTry = deferred<void>();
    let attempts = 0;
    mockPages({
      insights: async () => {
        attempts += 1;
        if (attempts === 1) {
          await firstTry.promise;
          throw new Error('chunk went missing');
        }
        return { InsightsPage: statefulPage('insights') };
      },
    });
    const { PageHost, pages } = await load();
    render(<PageHost page="insights" />);

    expect(screen.getByRole('status', { name: 'Loading' })).toBeTruthy();
    await act(async () => {
      firstTry.resolve();
      await pages.preloadPage('insights');
    });
    expect(screen.getByRole('status', { name: 'Loading' })).toBeTruthy();
    expect(screen.queryByTestId('page-insights')).toBeNull();

    await act(() => pages.preloadPage('insights'));
    await waitFor(() => expect(screen.getByTestId('page-insights')).toBeTruthy());
    expect(screen.queryByRole('status', { name: 'Loading' })).toBeNull();
    expect(attempts).toBe(2);
  });
});
