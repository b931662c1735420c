import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

type PagesModule = typeof import('./pages');

let warn: ReturnType<typeof vi.spyOn>;

beforeEach(() => {
  vi.resetModules();
  warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
});

afterEach(() => {
  vi.doUnmock('../pages/AppsPage');
  vi.doUnmock('../pages/insights/MonthChart');
});

// The module's first import fails (as a lost chunk would); later imports succeed.
function failFirstImport(path: string, exportName: string) {
  let attempts = 0;
  vi.doMock(path, () => {
    attempts += 1;
    if (attempts === 1) throw new Error('chunk went missing');
    return { [exportName]: () => null, default: {} };
  });
  return () => attempts;
}

async function loadPages(): Promise<PagesModule> {
  return import('./pages');
}

describe('preloadPage', () => {
  it('loads each page module once, however often it is asked', async () => {
    const pages = await loadPages();
    const first = pages.preloadPage('dashboard');
    expect(pages.preloadPage('dashboard')).toBe(first);
    await first;
    expect(pages.loadedPage('dashboard')).toBeTypeOf('function');
    expect(pages.preloadPage('dashboard')).toBe(first);
  });

  it('forgets a failed load so the next request tries again, and tells subscribers when it lands', async () => {
    const attempts = failFirstImport('../pages/AppsPage', 'AppsPage');
    const pages = await loadPages();
    const heard = vi.fn();
    pages.subscribeLoadedPages(heard);

    await pages.preloadPage('apps');
    expect(pages.loadedPage('apps')).toBeUndefined();
    expect(heard).not.toHaveBeenCalled();
    expect(warn).toHaveBeenCalledWith('[pages] loading apps failed:', expect.any(Error));

    await pages.preloadPage('apps');
    expect(attempts()).toBe(2);
    expect(pages.loadedPage('apps')).toBeTypeOf('function');
    expect(heard).toHaveBeenCalledTimes(1);
  });

  it('preloadAllPages requests every page of the registry', async () => {
    const pages = await loadPages();
    pages.preloadAllPages();
    await Promise.all(pages.PAGE_IDS.map((id) => pages.preloadPage(id)));
    expect(pages.PAGE_IDS.filter((id) => pages.loadedPage(id) === undefined)).toEqual([]);
  });
});

// Idle callbacks held until the test runs them, one idle period at a time.
function holdIdleCallbacks() {
  const waiting: (() => void)[] = [];
  vi.stubGlobal('requestIdleCallback', (cb: () => void) => waiting.push(cb));
  return {
    pending: () => waiting.length,
    // Runs the oldest, then waits (bounded) until `done`: by default, the next idle request.
    async runOne(done = () => waiting.length > 0) {
      waiting.shift()?.();
      const deadline = Date.now() + 5000;
      while (!done() && Date.now() < deadline) await new Promise((r) => setTimeout(r, 5));
    },
  };
}

// Which page loaders ran, in order, and the chart module's load, as the registry calls them.
async function watchLoads(pages: PagesModule) {
  const order: string[] = [];
  for (const [id, entry] of Object.entries(pages.PAGES)) {
    const load = entry.load;
    vi.spyOn(entry, 'load').mockImplementation(() => {
      order.push(id);
      return load();
    });
  }
  vi.doMock('../pages/insights/MonthChart', () => {
    order.push('charts');
    return { MonthChart: () => null };
  });
  return order;
}

describe('preloadRestWhenIdle', () => {
  afterEach(() => vi.unstubAllGlobals());

  it('requests nothing before the browser is idle, then one page per idle period, the charts last', async () => {
    const idle = holdIdleCallbacks();
    const pages = await loadPages();
    const order = await watchLoads(pages);

    pages.preloadRestWhenIdle('dashboard');
    expect(order).toEqual([]);
    expect(idle.pending()).toBe(1);

    await idle.runOne();
    expect(order).toEqual(['apps']);
    await idle.runOne();
    expect(order).toEqual(['apps', 'schedule']);
    for (let i = 0; i < 4; i++) await idle.runOne();
    await idle.runOne(() => order.includes('charts'));
    expect(order).toEqual(['apps', 'schedule', 'websites', 'insights', 'settings', 'profile', 'charts']);
    expect(idle.pending()).toBe(0);
  });

  it('skips the page shown, and one asked for in between is not loaded twice', async () => {
    const idle = holdIdleCallbacks();
    const pages = await loadPages();
    const order = await watchLoads(pages);

    pages.preloadRestWhenIdle('insights');
    // A click on a sidebar entry before the idle loads: at once.
    await pages.preloadPage('settings');
    expect(order).toEqual(['settings']);

    // Settings is still in the queue, and costs nothing there.
    for (let i = 0; i < 6; i++) await idle.runOne();
    await idle.runOne(() => order.includes('charts'));
    expect(order).toEqual(['settings', 'dashboard', 'apps', 'schedule', 'websites', 'profile', 'charts']);
  });

  it('runs once per page life', async () => {
    const idle = holdIdleCallbacks();
    const pages = await loadPages();
    pages.preloadRestWhenIdle('dashboard');
    pages.preloadRestWhenIdle('apps');
    expect(idle.pending()).toBe(1);
  });

  it('waits a pause instead where the browser has no idle callbacks', async () => {
    vi.stubGlobal('requestIdleCallback', undefined);
    vi.useFakeTimers();
    try {
      const pages = await loadPages();
      const order = await watchLoads(pages);
      pages.preloadRestWhenIdle('dashboard');
      vi.advanceTimersByTime(pages.IDLE_FALLBACK_MS - 1);
      expect(order).toEqual([]);
      vi.advanceTimersByTime(1);
      expect(order).toEqual(['apps']);
    } finally {
      vi.useRealTimers();
    }
  });
});

describe('preloadCharts', () => {
  it('keeps one pending load, and after a failure tries again', async () => {
    let attempts = 0;
    vi.doMock('../pages/insights/MonthChart', () => {
      attempts += 1;
      if (attempts === 1) throw new Error('offline');
      return { MonthChart: () => null };
    });
    const pages = await loadPages();

    const first = pages.preloadCharts();
    expect(pages.preloadCharts()).toBe(first);
    await first;
    expect(attempts).toBe(1);

    const second = pages.preloadCharts();
    expect(second).not.toBe(first);
    await second;
    expect(attempts).toBe(2);
    expect(pages.preloadCharts()).toBe(second);
  });
});

describe('registry', () => {
  it('lists every page once, with a label, and all but Profile in the sidebar', async () => {
    const pages = await loadPages();
    expect(pages.PAGE_IDS.map((id) => [id, pages.PAGES[id].label])).toEqual([
      ['dashboard', 'Today'],
      ['apps', 'Apps'],
      ['schedule', 'Schedule'],
      ['websites', 'Websites'],
      ['insights', 'Insights'],
      ['settings', 'Settings'],
      ['profile', 'Profile'],
    ]);
    expect(pages.NAV_ITEMS.map((i) => [i.id, i.label])).toEqual([
      ['dashboard', 'Today'],
      ['apps', 'Apps'],
      ['schedule', 'Schedule'],
      ['websites', 'Websites'],
      ['insights', 'Insights'],
      ['settings', 'Settings'],
    ]);
  });
});
