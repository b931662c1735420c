import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { useLayoutEffect, useState } from 'react';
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

// The page host's own copies of the hooks, once loaded: modules are fresh for each test.
let usePageActive: () => boolean = () => true;
let usePageWeight: () => boolean = () => true;

// Each page's renders, by id.
const renders = new Map<string, number>();
const active = new Map<string, boolean>();

// A page with state of its own, so a remount would show.
function statefulPage(id: string) {
  return function Page() {
    renders.set(id, (renders.get(id) ?? 0) + 1);
    active.set(id, usePageActive());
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
  ({ usePageActive } = await import('../hooks/useRefresh'));
  ({ usePageWeight } = await import('../hooks/usePageWeight'));
  const { PageHost } = await import('./PageHost');
  const pages = await import('./pages');
  return { PageHost, pages };
}

beforeEach(() => {
  visibility = 'visible';
  vi.spyOn(document, 'visibilityState', 'get').mockImplementation(() => visibility);
  renders.clear();
  active.clear();
  vi.resetModules();
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});

afterEach(() => {
  cleanup();
  for (const [path] of Object.values(PAGE_MODULES)) vi.doUnmock(path);
});

let visibility: DocumentVisibilityState = 'visible';
function windowShown(shown: boolean) {
  visibility = shown ? 'visible' : 'hidden';
  document.dispatchEvent(new Event('visibilitychange'));
}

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

  it('renders on a switch only the page shown and the one leaving, and tells each whether it is shown', async () => {
    mockPages();
    const { PageHost } = await load();
    const { rerender } = render(<PageHost page="dashboard" />);
    await screen.findByTestId('page-dashboard');
    for (const id of ['apps', 'settings', 'profile'] as const) {
      rerender(<PageHost page={id} />);
      await screen.findByTestId(`page-${id}`);
    }
    const before = new Map(renders);

    rerender(<PageHost page="apps" />);
    const rendered = [...renders].filter(([id, n]) => n !== before.get(id)).map(([id]) => id);
    expect(rendered.sort()).toEqual(['apps', 'profile']);
    expect(Object.fromEntries(active)).toEqual({ dashboard: false, apps: true, settings: false, profile: false });

    // A parent rendering again for its own reasons renders no page at all.
    const settled = new Map(renders);
    rerender(<PageHost page="apps" />);
    expect(renders).toEqual(settled);
  });

  it('while held, tells the page shown that it is not, so it reads nothing, and lets it read once released', async () => {
    const reads = vi.fn();
    mockPages({
      dashboard: async () => {
        const { useRefresh } = await import('../hooks/useRefresh');
        return {
          DashboardPage: function Page() {
            useRefresh(reads);
            active.set('dashboard', usePageActive());
            return <p data-testid="page-dashboard" />;
          },
        };
      },
    });
    const { PageHost } = await load();
    const { rerender } = render(<PageHost page="dashboard" held />);
    await screen.findByTestId('page-dashboard');
    rerender(<PageHost page="apps" held />);
    await screen.findByTestId('page-apps');
    rerender(<PageHost page="dashboard" held />);
    await act(async () => {});
    expect(reads).not.toHaveBeenCalled();
    expect(Object.fromEntries(active)).toEqual({ dashboard: false, apps: false });

    rerender(<PageHost page="dashboard" />);
    await waitFor(() => expect(reads).toHaveBeenCalledTimes(1));
    expect(Object.fromEntries(active)).toEqual({ dashboard: true, apps: false });
  });

  // The switch commits (and can be painted) before any page renders for it: the page shown
  // renders with its layer already showing, the one leaving with its layer already hidden.
  it('commits the switch before the pages render for it', async () => {
    const seen: string[] = [];
    const watching = (id: PageId) =>
      function Page() {
        const shown = usePageActive();
        seen.push(`${id} ${shown ? 'shown' : 'hidden'}, layer ${layerOf(id)?.className.includes('--hidden') ? 'hidden' : 'shown'}`);
        return <div data-testid={`page-${id}`} />;
      };
    mockPages({
      dashboard: async () => ({ DashboardPage: watching('dashboard') }),
      apps: async () => ({ AppsPage: watching('apps') }),
    });
    const { PageHost } = await load();
    const { rerender } = render(<PageHost page="dashboard" />);
    await screen.findByTestId('page-dashboard');
    rerender(<PageHost page="apps" />);
    await screen.findByTestId('page-apps');
    await act(async () => {});

    seen.length = 0;
    await act(async () => rerender(<PageHost page="dashboard" />));
    expect(seen.sort()).toEqual(['apps hidden, layer hidden', 'dashboard shown, layer shown']);
  });

  it('keeps a hidden page’s heavy part while the window is shown, lets it go once the window is hidden, and builds it again in the switch that shows the page, its own state kept', async () => {
    const log: string[] = [];
    const layerState = (id: PageId) => (layerOf(id)?.className.includes('--hidden') ? 'hidden' : 'shown');
    // Whether each page had heard it is shown, as of its latest render.
    const activeNow = new Map<PageId, boolean>();
    function Heavy({ id }: { id: PageId }) {
      useLayoutEffect(() => {
        log.push(`${id} built, layer ${layerState(id)}, page ${activeNow.get(id) ? 'active' : 'not yet active'}`);
        return () => {
          log.push(`${id} released, layer ${layerState(id)}`);
        };
      }, [id]);
      return <div data-testid={`heavy-${id}`} />;
    }
    const weighty = (id: PageId) =>
      function Page() {
        const kept = usePageWeight();
        activeNow.set(id, usePageActive());
        const [text, setText] = useState('');
        return (
          <div data-testid={`page-${id}`}>
            <input aria-label={`${id} notes`} value={text} onChange={(e) => setText(e.target.value)} />
            {kept && <Heavy id={id} />}
          </div>
        );
      };
    mockPages({ apps: async () => ({ AppsPage: weighty('apps') }) });
    const { PageHost } = await load();
    const { rerender } = render(<PageHost page="dashboard" />);
    await screen.findByTestId('page-dashboard');
    rerender(<PageHost page="apps" />);
    await screen.findByTestId('heavy-apps');
    fireEvent.change(screen.getByLabelText('apps notes'), { target: { value: 'kept' } });
    await act(async () => {});

    log.length = 0;
    await act(async () => rerender(<PageHost page="dashboard" />));
    // Switches back and forth rebuild nothing.
    expect(screen.getByTestId('heavy-apps')).toBeTruthy();
    expect(log).toEqual([]);

    await act(async () => windowShown(false));
    expect(screen.queryByTestId('heavy-apps')).toBeNull();
    expect(log).toEqual(['apps released, layer hidden']);
    // Shown again, the window brings back only the page in front.
    await act(async () => windowShown(true));
    expect(screen.queryByTestId('heavy-apps')).toBeNull();

    log.length = 0;
    await act(async () => rerender(<PageHost page="apps" />));
    // Back in the commit that shows the layer, before the page hears it is shown: the first
    // frame of the page shown again has it.
    expect(log[0]).toBe('apps built, layer shown, page not yet active');
    expect(screen.getByTestId('heavy-apps')).toBeTruthy();
    expect((screen.getByLabelText('apps notes') as HTMLInputElement).value).toBe('kept');
  });

  it('holds an animation of what stands in for a released part, though it starts after the page was hidden', async () => {
    // Just enough of the Web Animations API: each element marked as animated runs one animation.
    const animations = new Map<Element, { playState: AnimationPlayState; effect: { target: Element }; pause(): void; play(): void }>();
    const animationOf = (target: Element) => {
      let a = animations.get(target);
      if (!a) {
        const made = {
          playState: 'running' as AnimationPlayState,
          effect: { target },
          pause: () => void (made.playState = 'paused'),
          play: () => void (made.playState = 'running'),
        };
        animations.set(target, (a = made));
      }
      return a;
    };
    const proto = Element.prototype as { getAnimations?: unknown };
    const had = Object.getOwnPropertyDescriptor(proto, 'getAnimations');
    Object.defineProperty(proto, 'getAnimations', {
      configurable: true,
      value(this: Element) {
        return [...this.querySelectorAll('[data-animated]')].map(animationOf);
      },
    });
    try {
      const page = (id: PageId) =>
        function Page() {
          const kept = usePageWeight();
          return <div data-testid={`page-${id}`}>{kept ? <div data-testid="chart" /> : <div data-animated data-testid="stand-in" />}</div>;
        };
      mockPages({ insights: async () => ({ InsightsPage: page('insights') }) });
      const { PageHost } = await load();
      const { rerender } = render(<PageHost page="insights" />);
      await screen.findByTestId('chart');
      await act(async () => rerender(<PageHost page="dashboard" />));
      await act(async () => windowShown(false));
      const standIn = screen.getByTestId('stand-in');
      expect(animationOf(standIn).playState).toBe('paused');

      await act(async () => rerender(<PageHost page="insights" />));
      expect(screen.getByTestId('chart')).toBeTruthy();
    } finally {
      if (had) Object.defineProperty(proto, 'getAnimations', had);
      else delete proto.getAnimations;
    }
  });

  it('shows the first page in place, fades in only the page shown, and hides the one leaving at once', async () => {
    mockPages();
    const { PageHost } = await load();
    const { rerender } = render(<PageHost page="dashboard" />);
    await screen.findByTestId('page-dashboard');
    expect(layerOf('dashboard')!.className).toBe('page-host__layer');

    // Every class each layer wore, in order: the style sheet animates the one entering.
    const worn = new Map<string, string[]>();
    const watch = new MutationObserver((records) => {
      for (const r of records) {
        const layers = r.type === 'childList' ? [...r.addedNodes] : [r.target];
        for (const node of layers) {
          if (!(node instanceof HTMLElement) || !node.dataset.page) continue;
          const seen = worn.get(node.dataset.page) ?? [];
          seen.push(r.type === 'attributes' ? `${r.oldValue} -> ${node.className}` : `mounted ${node.className}`);
          worn.set(node.dataset.page, seen);
        }
      }
    });
    watch.observe(document.body, { subtree: true, childList: true, attributes: true, attributeFilter: ['class'], attributeOldValue: true });
    const switchTo = async (page: PageId) => {
      rerender(<PageHost page={page} />);
      await screen.findByTestId(`page-${page}`);
      await act(async () => {});
    };
    await switchTo('apps');
    await switchTo('dashboard');
    await switchTo('apps');
    watch.disconnect();

    const shown = 'page-host__layer page-host__layer--enter';
    const hidden = 'page-host__layer page-host__layer--hidden';
    expect(Object.fromEntries(worn)).toEqual({
      apps: [`mounted ${shown}`, `${shown} -> ${hidden}`, `${hidden} -> ${shown}`],
      // The first page fades in too once it has been left.
      dashboard: [`page-host__layer -> ${hidden}`, `${hidden} -> ${shown}`, `${shown} -> ${hidden}`],
    });
  });
});
