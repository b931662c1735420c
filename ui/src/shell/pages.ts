// The page registry. Today, the page every start shows, is part of the main bundle, so the boot
// page fetches it and its modules in one round; every other page is its own chunk, loaded when
// the browser is idle after the start, or at once when asked for.

import type { ComponentType } from 'react';
import {
  CalendarDays,
  ChartNoAxesColumn,
  Clock,
  Globe,
  LayoutGrid,
  SlidersHorizontal,
  type LucideIcon,
} from 'lucide-react';

import { DashboardPage } from '../pages/DashboardPage';
import type { PageId } from '../stores/page';

export type PageLoader = () => Promise<ComponentType>;

/** A page that animates with the motion library, loaded with the wrapper that sets its reduced-motion rule. */
export function withUserMotion(page: Promise<ComponentType>): Promise<ComponentType> {
  return Promise.all([page, import('./userMotion')]).then(([Page, m]) => m.underUserMotion(Page));
}

export interface PageEntry {
  /** The sidebar's and the breadcrumb's name of the page. */
  label: string;
  /** Its entry in the sidebar's list; a page without one is reached another way. */
  icon?: LucideIcon;
  load: PageLoader;
}

// Every page, once, in the sidebar's order; pages load in this order too, and their layers stack in it.
const ENTRIES = {
  dashboard: { label: 'Today', icon: CalendarDays, load: () => Promise.resolve(DashboardPage) },
  apps: { label: 'Apps', icon: LayoutGrid, load: () => import('../pages/AppsPage').then((m) => m.AppsPage) },
  schedule: { label: 'Schedule', icon: Clock, load: () => import('../pages/SchedulePage').then((m) => m.SchedulePage) },
  websites: { label: 'Websites', icon: Globe, load: () => import('../pages/WebsitesPage').then((m) => m.WebsitesPage) },
  insights: {
    label: 'Insights',
    icon: ChartNoAxesColumn,
    load: () => import('../pages/InsightsPage').then((m) => m.InsightsPage),
  },
  settings: {
    label: 'Settings',
    icon: SlidersHorizontal,
    load: () => withUserMotion(import('../pages/SettingsPage').then((m) => m.SettingsPage)),
  },
  // The user's button at the foot of the sidebar opens it.
  profile: { label: 'Profile', load: () => withUserMotion(import('../pages/ProfilePage').then((m) => m.ProfilePage)) },
} satisfies Record<string, PageEntry>;

// The page store's ids are this list's keys.
declare module '../stores/page' {
  interface PageRegistry {
    ids: keyof typeof ENTRIES;
  }
}

export const PAGES: Readonly<Record<PageId, PageEntry>> = ENTRIES;

export const PAGE_IDS = Object.keys(PAGES) as readonly PageId[];

export interface NavItem {
  id: PageId;
  label: string;
  icon: LucideIcon;
}

export const NAV_ITEMS: readonly NavItem[] = PAGE_IDS.flatMap((id) => {
  const { label, icon } = PAGES[id];
  return icon ? [{ id, label, icon }] : [];
});

// Requested loads, by id; a failed load drops its entry so the next request tries again.
const requested = new Map<PageId, Promise<void>>();
const loaded = new Map<PageId, ComponentType>();
const listeners = new Set<() => void>();

/** Starts loading a page's module unless that is already under way; never rejects. */
export function preloadPage(id: PageId): Promise<void> {
  const pending = requested.get(id);
  if (pending) return pending;
  const load = PAGES[id].load().then(
    (component) => {
      loaded.set(id, component);
      for (const listener of listeners) listener();
    },
    (error: unknown) => {
      requested.delete(id);
      console.warn(`[pages] loading ${id} failed:`, error);
    },
  );
  requested.set(id, load);
  return load;
}

export function preloadAllPages(): void {
  for (const id of PAGE_IDS) void preloadPage(id);
}

/** How long an idle request may wait before it runs anyway. */
export const IDLE_TIMEOUT_MS = 2000;
/** Without idle callbacks (WebKitGTK has none by default): a pause that leaves the first page's reads and paint alone. */
export const IDLE_FALLBACK_MS = 300;

function whenIdle(run: () => void): void {
  if (typeof window.requestIdleCallback === 'function') {
    window.requestIdleCallback(() => run(), { timeout: IDLE_TIMEOUT_MS });
  } else {
    window.setTimeout(run, IDLE_FALLBACK_MS);
  }
}

let restScheduled = false;

/**
 * Loads every page but `shown`, one per idle period and each after the one before has arrived,
 * then the chart module; a page asked for in between is already under way and is skipped.
 * Once per page life.
 */
export function preloadRestWhenIdle(shown: PageId): void {
  if (restScheduled) return;
  restScheduled = true;
  const queue = PAGE_IDS.filter((id) => id !== shown);
  const next = (): void =>
    whenIdle(() => {
      const id = queue.shift();
      if (id === undefined) {
        void preloadCharts();
        return;
      }
      void preloadPage(id).then(next);
    });
  next();
}

/** The page's component once its module has arrived. */
export function loadedPage(id: PageId): ComponentType | undefined {
  return loaded.get(id);
}

export function subscribeLoadedPages(listener: () => void): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}

let chartsLoad: Promise<void> | null = null;

/** Warms the chart library before Insights opens; a failed load is forgotten. */
export function preloadCharts(): Promise<void> {
  if (chartsLoad) return chartsLoad;
  // The Insights page's chart module, with the chart library inside it: the same load the page waits on.
  const load = import('../pages/insights/chartLoader')
    .then((m) => m.loadMonthChart())
    .then(
      () => undefined,
      (error: unknown) => {
        if (chartsLoad === load) chartsLoad = null;
        console.warn('[pages] loading the chart library failed:', error);
      },
    );
  chartsLoad = load;
  return load;
}
