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
    const { PAGE_IDS } = await import('../stores/page');
    pages.preloadAllPages();
    await Promise.all(PAGE_IDS.map((id) => pages.preloadPage(id)));
    expect(PAGE_IDS.filter((id) => pages.loadedPage(id) === undefined)).toEqual([]);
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
  it('gives every page a loader, a breadcrumb label and, apart from Profile, a sidebar entry', async () => {
    const pages = await loadPages();
    const { PAGE_IDS } = await import('../stores/page');
    expect(Object.keys(pages.PAGES).sort()).toEqual([...PAGE_IDS].sort());
    expect(Object.keys(pages.PAGE_LABEL).sort()).toEqual([...PAGE_IDS].sort());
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
